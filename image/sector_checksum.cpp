/*
 * Computes the sector checksum in portable C++ and sends callers to one of its paths.
 * sectorChecksum and sectorChecksumUpdate go through a function pointer fixed on the first call
 * from fastestChecksumPath. sectorChecksumUpdateWith names a path and refuses one the CPU lacks.
 * The bytewise loop and the tail of the slicing loop both step single bytes through table 0, so
 * every path ends on the same per-byte update.
 */
#include "image/sector_checksum.h"

#include <stdexcept>
#include <string>

#include "image/sector_checksum_tables.h"
#include "image/sector_dispatch.h"
#include "platform/byte_order.h"

namespace quill {
namespace detail {

// Each 16-byte step XORs the running CRC into the first four bytes, read little-endian to suit the
// reflected CRC. Each byte is then looked up in the table that carries it past the bytes left in
// the step, so the first byte uses t[15] and the last uses t[0].
std::uint32_t checksumSlicing16(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  const auto& t = kSliceTables;
  while (length >= kSlices) {
    const std::uint32_t a = crc ^ getU32le(bytes);
    const std::uint32_t b = getU32le(bytes + 4);
    const std::uint32_t c = getU32le(bytes + 8);
    const std::uint32_t d = getU32le(bytes + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    bytes += kSlices;
    length -= kSlices;
  }
  // Fewer than 16 bytes remain here. For example, 29 bytes run as one 16-byte step, one 8-byte
  // step, then 5 single bytes.
  if (length >= 8) {  // one step of eight tables
    const std::uint32_t a = crc ^ getU32le(bytes);
    const std::uint32_t b = getU32le(bytes + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    bytes += 8;
    length -= 8;
  }
  for (; length > 0; --length, ++bytes) crc = (crc >> 8) ^ t[0][(crc ^ *bytes) & 0xFF];
  return crc;
}

}  // namespace detail

std::string_view checksumPathName(ChecksumPath path) {
  switch (path) {
    case ChecksumPath::Bytewise: return "bytewise";
    case ChecksumPath::Slicing16: return "slicing16";
    case ChecksumPath::Pclmul: return "pclmul";
    case ChecksumPath::Vpclmul: return "vpclmul";
  }
  return "unknown";
}

std::uint32_t sectorChecksumBytewise(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) crc = (crc >> 8) ^ detail::kSliceTables[0][(crc ^ byte) & 0xFF];
  return crc;
}

std::uint32_t sectorChecksumUpdateWith(ChecksumPath path, std::uint32_t crc,
                                       std::span<const std::uint8_t> bytes) {
  // This check runs on every call, so naming a path never runs instructions this CPU lacks.
  if (!checksumPathSupported(path))
    throw std::invalid_argument("this CPU cannot run the " + std::string(checksumPathName(path)) + " checksum");
  return detail::checksumFunction(path)(crc, bytes.data(), bytes.size());
}

std::uint32_t sectorChecksumUpdate(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // Set once on the first call, and thread-safe, so later calls skip both the CPU query and the
  // known-answer check.
  static const detail::ChecksumFunction fastest = detail::checksumFunction(fastestChecksumPath());
  return fastest(crc, bytes.data(), bytes.size());
}

std::uint32_t sectorChecksum(std::span<const std::uint8_t> bytes) {
  return sectorChecksumUpdate(0, bytes);
}

}  // namespace quill
