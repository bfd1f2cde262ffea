/*
 * Holds the SHA-256 code that does not touch the system library: guarded access to the hash state,
 * a one-shot digest, the hex text form with its strict parser, and the error type's message.
 * sha256 runs a single Sha256 through one update and one finish. digestFromText accepts exactly
 * the text digestText produces, lowercase and 64 digits.
 */
#include "platform/content_digest.h"

#include <cstdio>
#include <utility>

namespace quill::platform {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// The value of one lowercase hex digit, or nothing.
std::optional<std::uint8_t> hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
  if (digit >= 'a' && digit <= 'f') return static_cast<std::uint8_t>(digit - 'a' + 10);
  return std::nullopt;
}

std::string statusText(std::uint32_t status) {
  // sizeof counts the terminating zero, giving 11 bytes for "0x" plus eight digits.
  char text[sizeof "0x00000000"];
  // Status 0xC000000D is written as "0xc000000d": zero-padded to eight digits, lowercase.
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(status));
  return text;
}

}  // namespace

Sha256::State& Sha256::state() {
  // A null state_ throws logic_error rather than being dereferenced.
  if (!state_) throw std::logic_error("a SHA-256 digest used after finish() or after it was moved from");
  return *state_;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish();
}

std::string digestText(const Sha256Digest& digest) {
  std::string text;
  text.reserve(kSha256TextSize);
  for (const std::uint8_t byte : digest) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0f];
  }
  return text;
}

std::optional<Sha256Digest> digestFromText(std::string_view text) {
  // The length is checked first, so the loop below reads only indices 0..63.
  if (text.size() != kSha256TextSize) return std::nullopt;
  Sha256Digest digest{};
  for (std::size_t index = 0; index < digest.size(); ++index) {
    const std::optional<std::uint8_t> high = hexValue(text[2 * index]);
    const std::optional<std::uint8_t> low = hexValue(text[2 * index + 1]);
    if (!high || !low) return std::nullopt;
    // "a3" gives (10 << 4) | 3 = 0xA3. Uppercase digits fail hexValue, so "A3" yields nothing.
    digest[index] = static_cast<std::uint8_t>(*high << 4 | *low);
  }
  return digest;
}

DigestError::DigestError(std::string call, std::uint32_t status)
    : std::runtime_error("Cannot compute a SHA-256 digest: " + call + " failed with status " +
                         statusText(status) + "."),
      call_(std::move(call)),
      status_(status) {}

}  // namespace quill::platform
