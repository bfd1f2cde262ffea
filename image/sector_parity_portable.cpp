// The parity on 64-bit words, eight field symbols side by side: plain C++ for any CPU.
//
// P: rows of 86 bytes are summed (S) and run through Horner's rule (T = T*a ^ row), so that for
// every column P0 = (S + a^2*T) / (1 + a) and P1 = S + P0.
//
// Q: diagonal d of 2 x 26 diagonals takes row (d/2 + i) mod 26 at column 2i + d%2. Placing row r
// at byte offset 52 - 2r of a 160-byte accumulator G puts every byte of a diagonal at a position
// p (in column pairs) with p = 26(k+1) - d/2 for some k in 0..2, so three bands of G fold into the
// 52 diagonals. Horner over the rows gives each row a^(25-r); the rest of its weight a^(44-i)
// depends only on p: a^(45-p), applied per band (a^19, a^-7, a^-33) and per diagonal (a^(d/2)).

#include <array>
#include <bit>
#include <cstring>

#include "image/gf256.h"
#include "image/sector_parity.h"
#include "image/sector_parity_geometry.h"

namespace quill::detail {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::size_t kWord = 8;

// Multiplies eight symbols by alpha at once.
inline std::uint64_t timesAlpha(std::uint64_t x) {
  return ((x & kLowBits) << 1) ^ (((x & kHighBits) >> 7) * (gf256::kFieldPolynomial & 0xFF));
}

// Symbol k of a word is byte k in memory, on any host: the masks below count bytes from the low end.
inline std::uint64_t loadWord(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, kWord);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

inline void storeWord(std::uint8_t* bytes, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(bytes, &word, kWord);
}

// 86-byte rows as eleven words, the last one overlapping the tenth.
constexpr std::size_t kRowWords = 11;
constexpr std::array<std::size_t, kRowWords> kRowWordOffsets = {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, kPColumns - kWord};

struct ProductTables {
  std::array<std::uint8_t, 256> pSum = gf256::productTable(gf256::kInverseOfOnePlusAlpha);
  std::array<std::uint8_t, 256> pHorner =
      gf256::productTable(gf256::multiply(gf256::alphaPower(2), gf256::kInverseOfOnePlusAlpha));
  std::array<std::array<std::uint8_t, 256>, kQBands> band{};
  std::array<std::array<std::uint8_t, 256>, kQDiagonals / 2> diagonal{};  // a^m / (1 + a)
};

constexpr ProductTables makeProductTables() {
  ProductTables tables;
  for (std::size_t k = 0; k < kQBands; ++k) tables.band[k] = gf256::productTable(gf256::alphaPower(kQBandExponents[k]));
  for (std::size_t m = 0; m < kQDiagonals / 2; ++m)
    tables.diagonal[m] = gf256::productTable(
        gf256::multiply(gf256::alphaPower(static_cast<int>(m)), gf256::kInverseOfOnePlusAlpha));
  return tables;
}

constexpr ProductTables kProducts = makeProductTables();

void computeP(std::uint8_t* base, std::uint8_t* p) {
  std::array<std::uint64_t, kRowWords> sum{};
  std::array<std::uint64_t, kRowWords> horner{};
  for (std::size_t row = 0; row < kPDataRows; ++row) {
    const std::uint8_t* bytes = base + kPColumns * row;
    for (std::size_t w = 0; w < kRowWords; ++w) {
      const std::uint64_t x = loadWord(bytes + kRowWordOffsets[w]);
      sum[w] ^= x;
      horner[w] = timesAlpha(horner[w]) ^ x;
    }
  }
  std::array<std::uint8_t, kPColumns> s;
  std::array<std::uint8_t, kPColumns> t;
  for (std::size_t w = 0; w < kRowWords; ++w) {
    storeWord(s.data() + kRowWordOffsets[w], sum[w]);
    storeWord(t.data() + kRowWordOffsets[w], horner[w]);
  }
  for (std::size_t column = 0; column < kPColumns; ++column) {
    const std::uint8_t p0 = kProducts.pSum[s[column]] ^ kProducts.pHorner[t[column]];
    p[column] = p0;
    p[kPColumns + column] = s[column] ^ p0;
  }
}

void computeQ(std::uint8_t* base, std::uint8_t* q) {
  constexpr std::size_t kWords = kQAccumulatorSize / kWord;
  std::array<std::uint64_t, kWords> plain{};
  std::array<std::uint64_t, kWords> horner{};
  for (std::size_t row = 0; row < kPRows; ++row) {
    const std::size_t offset = qRowOffset(row);
    const std::uint8_t* bytes = base + kPColumns * row;
    const std::size_t first = offset / kWord;
    const std::size_t last = (offset + kPColumns - 1) / kWord;
    for (std::size_t w = first; w < kWords; ++w) horner[w] = timesAlpha(horner[w]);
    for (std::size_t w = first; w <= last; ++w) {
      // The edge words reach into the neighbouring rows (never outside the sector): masked off.
      std::uint64_t x = loadWord(bytes + kWord * w - offset);
      if (kWord * w < offset) x &= ~0ULL << (8 * (offset - kWord * w));
      if (kWord * (w + 1) > offset + kPColumns) x &= ~0ULL >> (8 * (kWord * (w + 1) - offset - kPColumns));
      plain[w] ^= x;
      horner[w] ^= x;
    }
  }
  std::array<std::uint8_t, kQAccumulatorSize> g0;
  std::array<std::uint8_t, kQAccumulatorSize> g1;
  for (std::size_t w = 0; w < kWords; ++w) {
    storeWord(g0.data() + kWord * w, plain[w]);
    storeWord(g1.data() + kWord * w, horner[w]);
  }
  for (std::size_t t = 0; t < kQDiagonals; ++t) {
    std::uint8_t z = 0;
    std::uint8_t h = 0;
    for (std::size_t k = 0; k < kQBands; ++k) {
      const std::size_t position = kQBandStart + k * kQDiagonals + t;
      z ^= g0[position];
      h ^= kProducts.band[k][g1[position]];
    }
    const std::size_t pair = t / 2;  // band lane t holds diagonal 2 * (25 - t/2) + t%2
    const std::uint8_t q0 = kProducts.pSum[z] ^ kProducts.diagonal[kQDiagonals / 2 - 1 - pair][h];
    const std::size_t diagonal = kQDiagonals - 2 - 2 * pair + t % 2;
    q[diagonal] = q0;
    q[kQDiagonals + diagonal] = z ^ q0;
  }
}

}  // namespace

void computeParityPortable(SectorSpan sector) {
  std::uint8_t* const base = sector.data() + kParityBase;
  computeP(base, sector.data() + kEccPOffset);
  computeQ(base, sector.data() + kEccQOffset);
}

}  // namespace quill::detail
