#include "platform/content_digest.h"

#include <nettle/sha2.h>

namespace quill::platform {

static_assert(SHA256_DIGEST_SIZE == kSha256Size);

// Nettle's state is a plain structure with nothing to release: it only needs a fixed address
// that survives a move of its owner.
struct Sha256::State {
  sha256_ctx context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  sha256_init(&state_->context);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  State& current = state();
  if (bytes.empty()) return;  // an empty span may have no address to hand over
  sha256_update(&current.context, bytes.size(), bytes.data());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  sha256_digest(&state().context, digest.size(), digest.data());
  state_.reset();
  return digest;
}

}  // namespace quill::platform
