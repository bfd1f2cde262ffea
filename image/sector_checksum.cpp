#include "image/sector_checksum.h"

#include <array>

namespace quill {
namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) ? kEdcReflectedPolynomial : 0);
    table[i] = value;
  }
  return table;
}

constexpr auto kTable = makeTable();
static_assert(kTable[1] == 0x90910101);

}  // namespace

std::uint32_t sectorChecksumBytewise(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) crc = (crc >> 8) ^ kTable[(crc ^ byte) & 0xFF];
  return crc;
}

std::uint32_t sectorChecksumUpdate(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return sectorChecksumBytewise(crc, bytes);
}

std::uint32_t sectorChecksum(std::span<const std::uint8_t> bytes) {
  return sectorChecksumUpdate(0, bytes);
}

}  // namespace quill
