// The portable parity: the vector method on the compiler's generic 16-byte vectors (GCC and Clang
// vector extensions), built without target flags. The compiler maps them onto whatever the
// baseline target has (SSE2 on x86-64, NEON on AArch64, plain words elsewhere). With no byte
// shuffle to rely on, a product by a constant is Horner's rule over the constant's bits.

#include <cstring>

#include "image/sector_parity_vector.h"

namespace quill::detail {
namespace {

using Bytes = std::uint8_t __attribute__((vector_size(16)));
using SignedBytes = std::int8_t __attribute__((vector_size(16)));

struct Generic {
  using Reg = Bytes;
  static constexpr std::size_t kWidth = 16;
  static constexpr std::array<int, 9> kQChunks = {2, 18, 34, 50, 66, 82, 98, 114, 122};

  static Reg zero() { return Reg{}; }
  static Reg load(const std::uint8_t* p) {
    Reg x;
    std::memcpy(&x, p, sizeof x);
    return x;
  }
  static void store(std::uint8_t* p, Reg x) { std::memcpy(p, &x, sizeof x); }
  template <int Shift>
  static Reg loadRow(const std::uint8_t* row) {
    return load(row + Shift) & load(kRowWindow.bytes.data() + kRowWindowCentre + Shift);
  }
  static Reg bitXor(Reg a, Reg b) { return a ^ b; }
  static Reg select(Reg mask, Reg whenSet, Reg otherwise) { return otherwise ^ ((otherwise ^ whenSet) & mask); }
  static Reg timesAlpha(Reg x) {
    const Reg carry = reinterpret_cast<Reg>(reinterpret_cast<SignedBytes>(x) < 0);
    return (x + x) ^ (carry & static_cast<std::uint8_t>(gf256::kFieldPolynomial & 0xFF));
  }
  // Horner over the factor's bits, highest first.
  template <std::uint8_t Factor>
  static Reg times(Reg x) {
    Reg product{};
    bool started = false;
    for (int bit = 7; bit >= 0; --bit) {
      if (started) product = timesAlpha(product);
      if ((Factor >> bit) & 1) {
        product ^= x;
        started = true;
      }
    }
    return product;
  }
  static Reg reversePairs(Reg x) {
#if defined(__clang__)
    return __builtin_shufflevector(x, x, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
#else
    return __builtin_shuffle(x, Reg{14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1});
#endif
  }
};

}  // namespace

void computeParityPortable(SectorSpan sector) { computeParityVector<Generic>(sector); }

}  // namespace quill::detail
