// The vector parity on 16-byte SSSE3 registers: products by a constant through two nibble
// tables and pshufb. Built with -mssse3; run only where the CPU has it.

#include "image/sector_parity.h"

#if defined(__x86_64__) || defined(__i386__)

#include <tmmintrin.h>

#include "image/sector_parity_vector.h"

namespace quill::detail {
namespace {

struct Ssse3 {
  using Reg = __m128i;
  static constexpr std::size_t kWidth = 16;
  static constexpr std::array<int, 9> kQChunks = {2, 18, 34, 50, 66, 82, 98, 114, 122};

  static Reg zero() { return _mm_setzero_si128(); }
  static Reg load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(std::uint8_t* p, Reg x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
  template <int Shift>
  static Reg loadRow(const std::uint8_t* row) {
    return _mm_and_si128(load(row + Shift), load(kRowWindow.bytes.data() + kRowWindowCentre + Shift));
  }
  static Reg bitXor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
  static Reg select(Reg mask, Reg whenSet, Reg otherwise) {
    return _mm_xor_si128(otherwise, _mm_and_si128(_mm_xor_si128(otherwise, whenSet), mask));
  }
  static Reg timesAlpha(Reg x) {
    const Reg carry = _mm_cmplt_epi8(x, zero());
    return _mm_xor_si128(_mm_add_epi8(x, x), _mm_and_si128(carry, _mm_set1_epi8(0x1D)));
  }
  template <std::uint8_t Factor>
  static Reg times(Reg x) {
    static constexpr gf256::NibbleTables kTables = gf256::nibbleTables(Factor);
    const Reg nibble = _mm_set1_epi8(0x0F);
    const Reg low = _mm_shuffle_epi8(load(kTables.low.data()), _mm_and_si128(x, nibble));
    const Reg high = _mm_shuffle_epi8(load(kTables.high.data()), _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
    return _mm_xor_si128(low, high);
  }
  static Reg reversePairs(Reg x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
  }
};

}  // namespace

void computeParitySsse3(SectorSpan sector) { computeParityVector<Ssse3>(sector); }

}  // namespace quill::detail

#else

// Never selected off x86: the encoder reports the path unsupported.
namespace quill::detail {
void computeParitySsse3(SectorSpan sector) { computeParityPortable(sector); }
}  // namespace quill::detail

#endif
