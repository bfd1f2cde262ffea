// The vector parity on 32-byte AVX2 registers, nibble-table products as in the SSSE3 file.
// Built with -mavx2; run only where the CPU has it.

#include "image/sector_parity.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "image/sector_parity_vector.h"

namespace quill::detail {
namespace {

struct Avx2 {
  using Reg = __m256i;
  static constexpr std::size_t kWidth = 32;
  // Chunks that start before byte 40 end by byte 52, where the first row begins: no load before the sector.
  static constexpr std::array<int, 5> kQChunks = {2, 20, 52, 84, 106};

  static Reg zero() { return _mm256_setzero_si256(); }
  static Reg load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::uint8_t* p, Reg x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
  static void storeFirst(std::uint8_t*, Reg, std::size_t) {}
  template <int Shift>
  static Reg loadRow(const std::uint8_t* row) {
    return _mm256_and_si256(load(row + Shift), load(kRowWindow.bytes.data() + kRowWindowCentre + Shift));
  }
  static Reg bitXor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  static Reg select(Reg mask, Reg whenSet, Reg otherwise) { return _mm256_blendv_epi8(otherwise, whenSet, mask); }
  static Reg timesAlpha(Reg x) {
    const Reg carry = _mm256_cmpgt_epi8(zero(), x);
    return _mm256_xor_si256(_mm256_add_epi8(x, x), _mm256_and_si256(carry, _mm256_set1_epi8(0x1D)));
  }
  template <std::uint8_t Factor>
  static Reg times(Reg x) {
    static constexpr gf256::NibbleTables kTables = gf256::nibbleTables(Factor);
    const Reg nibble = _mm256_set1_epi8(0x0F);
    const Reg lowTable = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kTables.low.data())));
    const Reg highTable = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kTables.high.data())));
    const Reg low = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(x, nibble));
    const Reg high = _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    return _mm256_xor_si256(low, high);
  }
  static Reg reversePairs(Reg x) {
    const Reg pattern = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,
                                         14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_shuffle_epi8(_mm256_permute4x64_epi64(x, 0x4E), pattern);
  }
};

}  // namespace

void computeParityAvx2(SectorSpan sector) { computeParityVector<Avx2>(sector); }

}  // namespace quill::detail

#else

// Never selected off x86: the encoder reports the path unsupported.
namespace quill::detail {
void computeParityAvx2(SectorSpan sector) { computeParityPortable(sector); }
}  // namespace quill::detail

#endif
