#pragma once
// Little-endian integers over byte buffers: every multi-byte field of the image data and of the
// patch file is stored least significant byte first, whatever the host.

#include <cstdint>
#include <span>

namespace quill {

constexpr std::uint16_t getU16le(std::span<const std::uint8_t, 2> bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

constexpr std::uint32_t getU32le(std::span<const std::uint8_t, 4> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

constexpr std::int32_t getI32le(std::span<const std::uint8_t, 4> bytes) {
  return static_cast<std::int32_t>(getU32le(bytes));
}

constexpr void putU32le(std::span<std::uint8_t, 4> bytes, std::uint32_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
  bytes[2] = static_cast<std::uint8_t>(value >> 16);
  bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

constexpr void putU32be(std::span<std::uint8_t, 4> bytes, std::uint32_t value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 24);
  bytes[1] = static_cast<std::uint8_t>(value >> 16);
  bytes[2] = static_cast<std::uint8_t>(value >> 8);
  bytes[3] = static_cast<std::uint8_t>(value);
}

// Convenience forms for a position inside a larger buffer; the caller has checked the bounds.
inline std::uint32_t getU32le(const std::uint8_t* bytes) {
  return getU32le(std::span<const std::uint8_t, 4>(bytes, 4));
}
inline std::int32_t getI32le(const std::uint8_t* bytes) {
  return getI32le(std::span<const std::uint8_t, 4>(bytes, 4));
}
inline void putU32le(std::uint8_t* bytes, std::uint32_t value) {
  putU32le(std::span<std::uint8_t, 4>(bytes, 4), value);
}

}  // namespace quill
