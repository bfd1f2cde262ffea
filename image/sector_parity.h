#pragma once
// The ECC parity of a sector under construction, one function per way of computing it. Each
// reads bytes 12..2075 (the header already zero) and writes P into 2076..2247, then Q into
// 2248..2351. Internal to the encoder; the SIMD ones run only where the CPU supports them.

#include <cstdint>
#include <span>

#include "image/sector_layout.h"

namespace quill::detail {

// Geometry of the product code, counted from the start of the header (byte 12).
constexpr std::size_t kParityBase = kHeaderOffset;
constexpr std::size_t kPColumns = 86;                          // also the length of a row
constexpr std::size_t kPDataRows = 24;                         // bytes 12..2075
constexpr std::size_t kPRows = kPDataRows + 2;                 // with P0 and P1 as rows 24 and 25
constexpr std::size_t kQDiagonals = 52;
constexpr std::size_t kQDataLength = 43;
constexpr std::size_t kQStep = kPColumns + 2;                  // one row down, one column pair on
constexpr std::size_t kQSpan = kPColumns * kPRows;             // 2236: diagonals wrap here
constexpr std::size_t kPVectorLength = kPDataRows + 2;         // 26 symbols per column
constexpr std::size_t kQVectorLength = kQDataLength + 2;       // 45 symbols per diagonal

static_assert(kParityBase + kPColumns * kPDataRows == kEccPOffset);
static_assert(2 * kPColumns == kEccPSize && 2 * kQDiagonals == kEccQSize);
static_assert(kParityBase + kQSpan == kEccQOffset);

using SectorSpan = std::span<std::uint8_t, kRawSectorSize>;

void computeParityReference(SectorSpan sector);
void computeParityPortable(SectorSpan sector);
void computeParitySsse3(SectorSpan sector);

}  // namespace quill::detail
