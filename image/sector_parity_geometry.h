#pragma once
// How the fast parity paths lay the Q diagonals out: row r of the 26 (24 data rows, P0, P1) is
// added at byte offset 52 - 2r of an accumulator, so that each diagonal's bytes land in one of
// three bands of 52 bytes. See sector_parity_portable.cpp for the derivation.

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/sector_parity.h"

namespace quill::detail {

constexpr std::size_t kQAccumulatorSize = 160;                 // bytes 2..137 used, the rest zero
constexpr std::size_t kQBands = 3;
constexpr std::size_t kQBandStart = 2;                         // band k: bytes 2 + 52k .. 53 + 52k
constexpr std::array<int, kQBands> kQBandExponents = {19, -7, -33};  // a^(45 - p) less a^(d/2)

// Lane k of a row load at shift s is row byte s + k: kept where 0 <= s + k < 86. A mask for it
// starts at kRowWindow + kRowWindowCentre + s.
constexpr int kRowWindowCentre = 64;
struct RowWindow {
  std::array<std::uint8_t, 240> bytes{};
};
constexpr RowWindow makeRowWindow() {
  RowWindow window;
  for (std::size_t i = 0; i < kPColumns; ++i) window.bytes[kRowWindowCentre + i] = 0xFF;
  return window;
}
inline constexpr RowWindow kRowWindow = makeRowWindow();

constexpr std::size_t qRowOffset(std::size_t row) { return kQDiagonals - 2 * row; }

static_assert(qRowOffset(kPRows - 1) == kQBandStart);
static_assert(qRowOffset(0) + kPColumns <= kQAccumulatorSize - 16);
static_assert(kQBandStart + kQBands * kQDiagonals <= kQAccumulatorSize);

}  // namespace quill::detail
