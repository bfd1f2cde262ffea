// The sector checksum folded 256 bytes a step with VPCLMULQDQ on four 64-byte registers (sixteen
// 16-byte blocks in flight). Built with AVX-512 and VPCLMULQDQ flags; run only where the CPU has them.

#include "image/sector_checksum_tables.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <array>

#include "image/sector_checksum_folding.h"
#include "image/sector_checksum_tables.h"

namespace quill::detail {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kWide = 64;  // four blocks a register
constexpr std::size_t kRegisters = 4;
constexpr std::size_t kMinimum = 2 * kRegisters * kWide;

__m512i wideConstants(FoldConstants fold) {
  return _mm512_set4_epi64(static_cast<long long>(fold.forSecondHalf), static_cast<long long>(fold.forFirstHalf),
                           static_cast<long long>(fold.forSecondHalf), static_cast<long long>(fold.forFirstHalf));
}

__m512i wideLoad(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

__m512i wideFold(__m512i blocks, __m512i k, __m512i next) {
  // 0x96: a ^ b ^ c
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(blocks, k, 0x00),
                                   _mm512_clmulepi64_epi128(blocks, k, 0x11), next, 0x96);
}

__m128i fold(__m128i block, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x00), _mm_clmulepi64_si128(block, k, 0x11)), next);
}

}  // namespace

std::uint32_t checksumVpclmul(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  if (length < kMinimum) return checksumPclmul(crc, bytes, length);
  // Whole 16-byte blocks are folded; the last length % 16 bytes continue through the tables.
  const std::size_t tail = length % kBlock;
  length -= tail;
  // Four named registers rather than an array: a loop over an array kept them in memory.
  static_assert(kRegisters == 4);
  __m512i r0 = _mm512_xor_si512(wideLoad(bytes), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i r1 = wideLoad(bytes + kWide);
  __m512i r2 = wideLoad(bytes + 2 * kWide);
  __m512i r3 = wideLoad(bytes + 3 * kWide);
  bytes += kRegisters * kWide;
  length -= kRegisters * kWide;

  const __m512i byAll = wideConstants(foldBy(kRegisters * kWide / kBlock));
  for (; length >= kRegisters * kWide; bytes += kRegisters * kWide, length -= kRegisters * kWide) {
    r0 = wideFold(r0, byAll, wideLoad(bytes));
    r1 = wideFold(r1, byAll, wideLoad(bytes + kWide));
    r2 = wideFold(r2, byAll, wideLoad(bytes + 2 * kWide));
    r3 = wideFold(r3, byAll, wideLoad(bytes + 3 * kWide));
  }

  const __m512i byRegister = wideConstants(foldBy(kWide / kBlock));
  __m512i wide = wideFold(wideFold(wideFold(r0, byRegister, r1), byRegister, r2), byRegister, r3);
  for (; length >= kWide; bytes += kWide, length -= kWide) wide = wideFold(wide, byRegister, wideLoad(bytes));

  const __m128i byOne = _mm_set_epi64x(static_cast<long long>(foldBy(1).forSecondHalf),
                                       static_cast<long long>(foldBy(1).forFirstHalf));
  alignas(64) std::array<std::uint8_t, kWide> spill;
  _mm512_store_si512(spill.data(), wide);
  __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(spill.data()));
  for (std::size_t i = 1; i < kWide / kBlock; ++i)
    last = fold(last, byOne, _mm_load_si128(reinterpret_cast<const __m128i*>(spill.data() + i * kBlock)));
  for (; length >= kBlock; bytes += kBlock, length -= kBlock) last = fold(last, byOne, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));

  alignas(16) std::array<std::uint8_t, kBlock> block;
  _mm_store_si128(reinterpret_cast<__m128i*>(block.data()), last);
  return checksumSlicing16(checksumSlicing16(0, block.data(), kBlock), bytes, tail);
}

}  // namespace quill::detail

#else

// Never selected off x86: the checksum reports the path unsupported.
namespace quill::detail {
std::uint32_t checksumVpclmul(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  return checksumSlicing16(crc, bytes, length);
}
}  // namespace quill::detail

#endif
