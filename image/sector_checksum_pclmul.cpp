// The sector checksum folded 64 bytes a step with PCLMULQDQ (four 16-byte lanes in flight).
// Built with -msse4.1 -mpclmul; run only where the CPU has both.

#include "image/sector_checksum_tables.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <array>

#include "image/sector_checksum_folding.h"
#include "image/sector_checksum_tables.h"

namespace quill::detail {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kLanes = 4;
constexpr std::size_t kMinimum = 2 * kLanes * kBlock;

__m128i constants(FoldConstants fold) {
  return _mm_set_epi64x(static_cast<long long>(fold.forSecondHalf), static_cast<long long>(fold.forFirstHalf));
}

__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

__m128i fold(__m128i block, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x00), _mm_clmulepi64_si128(block, k, 0x11)), next);
}

}  // namespace

std::uint32_t checksumPclmul(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  if (length < kMinimum) return checksumSlicing16(crc, bytes, length);
  // Whole 16-byte blocks are folded; the last length % 16 bytes continue through the tables.
  const std::size_t tail = length % kBlock;
  length -= tail;
  // Four named lanes rather than an array: a loop over an array kept them in memory.
  static_assert(kLanes == 4);
  __m128i l0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i l1 = load(bytes + kBlock);
  __m128i l2 = load(bytes + 2 * kBlock);
  __m128i l3 = load(bytes + 3 * kBlock);
  bytes += kLanes * kBlock;
  length -= kLanes * kBlock;

  const __m128i byFour = constants(foldBy(kLanes));
  for (; length >= kLanes * kBlock; bytes += kLanes * kBlock, length -= kLanes * kBlock) {
    l0 = fold(l0, byFour, load(bytes));
    l1 = fold(l1, byFour, load(bytes + kBlock));
    l2 = fold(l2, byFour, load(bytes + 2 * kBlock));
    l3 = fold(l3, byFour, load(bytes + 3 * kBlock));
  }

  const __m128i byOne = constants(foldBy(1));
  __m128i last = fold(fold(fold(l0, byOne, l1), byOne, l2), byOne, l3);
  for (; length >= kBlock; bytes += kBlock, length -= kBlock) last = fold(last, byOne, load(bytes));

  alignas(16) std::array<std::uint8_t, kBlock> block;
  _mm_store_si128(reinterpret_cast<__m128i*>(block.data()), last);
  return checksumSlicing16(checksumSlicing16(0, block.data(), kBlock), bytes, tail);
}

}  // namespace quill::detail

#else

// Never selected off x86: the checksum reports the path unsupported.
namespace quill::detail {
std::uint32_t checksumPclmul(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  return checksumSlicing16(crc, bytes, length);
}
}  // namespace quill::detail

#endif
