#pragma once
// How the fast parity paths work.
//
// P: rows of 86 bytes are summed (S) and run through Horner's rule (T = T*a ^ row), so that for
// every column P0 = (S + a^2*T) / (1 + a) and P1 = S + P0.
//
// Q: diagonal d of 2 x 26 diagonals takes row (d/2 + i) mod 26 at column 2i + d%2 (rows 24 and 25
// are P0 and P1). Placing row r at byte offset 52 - 2r of a 160-byte accumulator G puts every byte
// of a diagonal at a position p (in column pairs) with p = 26(k+1) - d/2 for some k in 0..2, so
// three bands of G fold into the 52 diagonals. Horner over the rows gives each row a^(25-r); the
// rest of its weight a^(44-i) depends only on p: a^(45-p), applied per band (a^19, a^-7, a^-33)
// and per diagonal (a^(d/2)).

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
