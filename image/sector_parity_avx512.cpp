// The vector parity on 64-byte AVX-512 registers. Products by a constant are single GFNI affine
// transforms: gf2p8mulb multiplies in the field of 0x11B, not ours, but an 8x8 bit matrix per
// constant works in any field. Row loads are masked. Built with -mavx512f -mavx512bw
// -mavx512vl -mgfni; run only where the CPU has all four.

#include "image/sector_parity.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "image/sector_parity_vector.h"

namespace quill::detail {
namespace {

struct Avx512 {
  using Reg = __m512i;
  static constexpr std::size_t kWidth = 64;
  // One chunk per band. Row 0 would start the first chunk's load 38 bytes before the sector: its
  // 14 bytes there come from a 16-byte load instead (see loadRow and loadedRange).
  static constexpr std::array<int, 3> kQChunks = {2, 54, 106};
  static constexpr int kPartialFrom = -48;  // shifts at or below: only lanes 48..63 are in the row

  static constexpr std::pair<int, int> loadedRange(int shift) {
    return shift <= kPartialFrom ? std::pair<int, int>{shift + 48, 16} : std::pair<int, int>{shift, 64};
  }

  static Reg zero() { return _mm512_setzero_si512(); }
  static Reg load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  static void store(std::uint8_t* p, Reg x) { _mm512_storeu_si512(p, x); }
  static void storeFirst(std::uint8_t* p, Reg x, std::size_t count) {
    _mm512_mask_storeu_epi8(p, (~0ULL) >> (64 - count), x);
  }
  template <int Shift>
  static Reg loadRow(const std::uint8_t* row) {
    constexpr int kLow = Shift < 0 ? -Shift : 0;
    constexpr int kHigh = std::min(64, static_cast<int>(kPColumns) - Shift);
    constexpr std::uint64_t kKeep = (kHigh == 64 ? ~0ULL : (1ULL << kHigh) - 1) & ~((1ULL << kLow) - 1);
    if constexpr (Shift <= kPartialFrom) {
      // The chunk's start lies before the sector; the row's bytes in it all sit in the top 16 lanes.
      const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (Shift + 48)));
      return _mm512_maskz_mov_epi8(kKeep, _mm512_maskz_broadcast_i32x4(0xFFFF, top));
    } else {
      return _mm512_maskz_loadu_epi8(kKeep, row + Shift);
    }
  }
  static Reg bitXor(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
  static Reg select(Reg mask, Reg whenSet, Reg otherwise) {
    return _mm512_ternarylogic_epi64(mask, whenSet, otherwise, 0xCA);  // mask ? whenSet : otherwise
  }
  static Reg timesAlpha(Reg x) { return times<gf256::kAlpha>(x); }
  template <std::uint8_t Factor>
  static Reg times(Reg x) {
    return _mm512_gf2p8affine_epi64_epi8(x, _mm512_set1_epi64(static_cast<long long>(gf256::affineMatrix(Factor))), 0);
  }
  // The 52 band lanes reversed by pairs into lanes 0..51: a full reversal leaves them 12 bytes up.
  static Reg reverseBand(Reg x) { return _mm512_maskz_alignr_epi32(0xFFFF, zero(), reversePairs(x), 3); }
  static Reg reversePairs(Reg x) {
    // Quadwords in reverse order, then the pairs within each (byte shuffles stay within 16 bytes).
    // The zero-masking forms avoid GCC 12's spurious uninitialised warnings in the plain ones.
    const Reg quadwords = _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), x);
    constexpr long long kLow = 0x0100030205040706LL;   // bytes 6 7 4 5 2 3 0 1
    constexpr long long kHigh = 0x09080B0A0D0C0F0ELL;  // bytes 14 15 12 13 10 11 8 9
    const Reg pattern = _mm512_set4_epi64(kHigh, kLow, kHigh, kLow);
    return _mm512_shuffle_epi8(quadwords, pattern);
  }
};

}  // namespace

void computeParityAvx512(SectorSpan sector) { computeParityVector<Avx512>(sector); }

}  // namespace quill::detail

#else

// Never selected off x86: the encoder reports the path unsupported.
namespace quill::detail {
void computeParityAvx512(SectorSpan sector) { computeParityPortable(sector); }
}  // namespace quill::detail

#endif
