#include "platform/content_digest.h"

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace quill::platform {
namespace {

void check(NTSTATUS status, const char* call) {
  if (!BCRYPT_SUCCESS(status)) throw DigestError(call, static_cast<std::uint32_t>(status));
}

struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const { ::BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct HashDestroyer {
  void operator()(BCRYPT_HASH_HANDLE hash) const { ::BCryptDestroyHash(hash); }
};

}  // namespace

// The hash needs its provider open for as long as it lives: the hash is declared second, so it
// goes first. Without a buffer of ours, the provider keeps the hash object itself (Windows 7 on).
struct Sha256::State {
  std::unique_ptr<void, AlgorithmCloser> algorithm;
  std::unique_ptr<void, HashDestroyer> hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  check(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
        "BCryptOpenAlgorithmProvider");
  state_->algorithm.reset(algorithm);
  BCRYPT_HASH_HANDLE hash = nullptr;
  check(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
  state_->hash.reset(hash);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  State& current = state();
  // The call counts its input in a 32-bit ULONG.
  constexpr std::size_t kLargestPiece = std::numeric_limits<ULONG>::max();
  while (!bytes.empty()) {
    const std::size_t size = std::min(bytes.size(), kLargestPiece);
    // The input is only read; the parameter lacks its const.
    check(::BCryptHashData(current.hash.get(), const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(size), 0),
          "BCryptHashData");
    bytes = bytes.subspan(size);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  check(::BCryptFinishHash(state().hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0),
        "BCryptFinishHash");
  state_.reset();
  return digest;
}

}  // namespace quill::platform
