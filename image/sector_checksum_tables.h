#pragma once
// The byte tables of the sector checksum, shared by its portable and carry-less implementations.

#include <array>
#include <cstdint>

#include "image/sector_checksum.h"

namespace quill::detail {

constexpr std::size_t kSlices = 16;

// Table k advances a byte through k further zero bytes: table[0] is the classic one-step table.
using SliceTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr SliceTables makeSliceTables() {
  SliceTables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) ? kEdcReflectedPolynomial : 0);
    tables[0][i] = value;
  }
  for (std::size_t k = 1; k < kSlices; ++k)
    for (std::size_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
  return tables;
}

inline constexpr SliceTables kSliceTables = makeSliceTables();
static_assert(kSliceTables[0][1] == 0x90910101);

std::uint32_t checksumSlicing16(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);
std::uint32_t checksumPclmul(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);
std::uint32_t checksumVpclmul(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

}  // namespace quill::detail
