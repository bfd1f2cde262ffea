#pragma once
// Arithmetic in GF(2^8) with field polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D) and primitive
// element alpha = 0x02: the field of the sector ECC. Constant tables only; no state.

#include <array>
#include <cstdint>

namespace quill::gf256 {

constexpr unsigned kFieldPolynomial = 0x11D;
constexpr unsigned kGroupOrder = 255;  // alpha^255 = 1
constexpr std::uint8_t kAlpha = 0x02;

// Multiplication by alpha: a shift, reduced by the polynomial when x^8 appears.
constexpr std::uint8_t timesAlpha(std::uint8_t value) {
  return static_cast<std::uint8_t>((value << 1) ^ ((value & 0x80) ? (kFieldPolynomial & 0xFF) : 0));
}

struct Tables {
  std::array<std::uint8_t, 2 * kGroupOrder> antilog{};  // alpha^k, twice over so sums need no modulo
  std::array<std::uint8_t, 256> log{};                   // log[0] is unused
};

constexpr Tables makeTables() {
  Tables tables;
  std::uint8_t value = 1;
  for (unsigned k = 0; k < kGroupOrder; ++k) {
    tables.antilog[k] = value;
    tables.antilog[k + kGroupOrder] = value;
    tables.log[value] = static_cast<std::uint8_t>(k);
    value = timesAlpha(value);
  }
  return tables;
}

inline constexpr Tables kTables = makeTables();

// alpha^exponent for any integer exponent, negative ones included.
constexpr std::uint8_t alphaPower(int exponent) {
  const int reduced = ((exponent % static_cast<int>(kGroupOrder)) + static_cast<int>(kGroupOrder)) %
                      static_cast<int>(kGroupOrder);
  return kTables.antilog[static_cast<unsigned>(reduced)];
}

constexpr std::uint8_t multiply(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return kTables.antilog[kTables.log[a] + kTables.log[b]];
}

constexpr std::uint8_t inverse(std::uint8_t a) {
  return kTables.antilog[(kGroupOrder - kTables.log[a]) % kGroupOrder];
}

constexpr std::uint8_t divide(std::uint8_t a, std::uint8_t b) { return multiply(a, inverse(b)); }

// 1 / (1 + alpha): every parity pair is solved through it.
inline constexpr std::uint8_t kInverseOfOnePlusAlpha = inverse(1 ^ kAlpha);

// Multiplication by a constant split by nibbles, for byte shuffles: c*x = low[x & 15] ^ high[x >> 4].
struct NibbleTables {
  std::array<std::uint8_t, 16> low{};
  std::array<std::uint8_t, 16> high{};
};

constexpr NibbleTables nibbleTables(std::uint8_t factor) {
  NibbleTables tables;
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    tables.low[nibble] = multiply(static_cast<std::uint8_t>(nibble), factor);
    tables.high[nibble] = multiply(static_cast<std::uint8_t>(nibble << 4), factor);
  }
  return tables;
}

}  // namespace quill::gf256
