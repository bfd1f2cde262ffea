#pragma once
// SHA-256 of byte content, from the system's own cryptography: GNU Nettle on Linux, Windows' CNG
// (BCrypt) on Windows. A piece written aside and read back is judged by its digest, which no
// deliberate change of its bytes can keep, unlike a CRC.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quill::platform {

inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kSha256TextSize = 2 * kSha256Size;  // two hex digits a byte
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// A digest computed piece by piece: update() with the bytes in order, then finish() once. Using it
// after finish(), or after it was moved from, is a fault of the caller (std::logic_error).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  Sha256Digest finish();

 private:
  struct State;  // the system library's hash state
  State& state();
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// The digest as 64 lowercase hex digits, as journals store it.
std::string digestText(const Sha256Digest& digest);
// The digest that digestText wrote: exactly 64 lowercase hex digits, or nothing for any other text.
std::optional<Sha256Digest> digestFromText(std::string_view text);

// The system's hashing service failed (Windows only: Nettle's calls cannot fail). The call that
// failed and the status it returned (an NTSTATUS), which the message gives in hex.
class DigestError : public std::runtime_error {
 public:
  DigestError(std::string call, std::uint32_t status);

  const std::string& call() const { return call_; }
  std::uint32_t status() const { return status_; }

 private:
  std::string call_;
  std::uint32_t status_;
};

}  // namespace quill::platform
