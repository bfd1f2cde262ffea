#pragma once
// Constants for folding the sector checksum with carry-less multiplication.
//
// The CRC is bit-reflected: the first bit of a 16-byte block is its highest power. A block worth
// L(x) * x^64 + H(x) (L its first eight bytes) moves n blocks on as L * (x^(64+128n) mod P) +
// H * (x^(128n) mod P). A carry-less product of two reflected 64-bit operands puts x^(126-s) at
// bit s, one place off the block's x^(127-s): so each constant is x^(e-1) mod P, stored reflected. A 32-bit start value is folded in by XOR-ing it
// into the first four bytes; the last block's checksum is that of its 16 bytes from 0.

#include <cstdint>

namespace quill::detail {

constexpr std::uint64_t kEdcPolynomial = 0x18001801BULL;  // x^32 + ... + 1, normal form

constexpr std::uint64_t powerOfXModP(unsigned exponent) {
  std::uint64_t value = 1;
  for (unsigned i = 0; i < exponent; ++i) {
    value <<= 1;
    if (value & (1ULL << 32)) value ^= kEdcPolynomial;
  }
  return value;
}

// x^(exponent-1) mod P, bit-reflected into 64 bits (x^i at bit 63 - i).
constexpr std::uint64_t foldConstant(unsigned exponent) {
  const std::uint64_t value = powerOfXModP(exponent - 1);
  std::uint64_t reflected = 0;
  for (unsigned bit = 0; bit < 64; ++bit)
    if ((value >> bit) & 1) reflected |= 1ULL << (63 - bit);
  return reflected;
}

struct FoldConstants {
  std::uint64_t forFirstHalf;   // multiplies the block's first eight bytes
  std::uint64_t forSecondHalf;  // multiplies its last eight
};

constexpr FoldConstants foldBy(unsigned blocks) {
  return {foldConstant(64 + 128 * blocks), foldConstant(128 * blocks)};
}

}  // namespace quill::detail
