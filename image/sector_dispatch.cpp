/*
 * Decides which checksum and parity paths the process uses. It queries the CPU once, maps each
 * path to its functions, and accepts a fast path only when it reproduces the reference's answers
 * on generated inputs. fastestChecksumPath and fastestEncoderPath each settle their choice in a
 * function-local static. The Ssse3 encoder row takes the checksum that fastestChecksumPath
 * settles, so building the encoder table can trigger the checksum's known-answer test first.
 */
#include "image/sector_dispatch.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "image/sector_checksum_tables.h"

namespace quill {
namespace detail {

const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = [] {
    CpuFeatures answers;
#if defined(__x86_64__) || defined(__i386__)
    // This may run from a static initialiser, before the runtime's own query of the CPU.
    __builtin_cpu_init();
    answers.ssse3 = __builtin_cpu_supports("ssse3");
    // The carry-less path also needs SSE4.1, so both flags must be present before pclmul is
    // reported.
    answers.pclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    // vpclmul is never reported without pclmul, so any CPU that offers the wide path can also fall
    // back to the 16-byte one.
    answers.vpclmul = answers.pclmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("vpclmulqdq");
#endif
    return answers;
  }();
  return features;
}

namespace {

std::uint32_t checksumBytewise(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  return sectorChecksumBytewise(crc, {bytes, length});
}

}  // namespace

ChecksumFunction checksumFunction(ChecksumPath path) {
  switch (path) {
    case ChecksumPath::Bytewise: return checksumBytewise;
    case ChecksumPath::Slicing16: return checksumSlicing16;
    case ChecksumPath::Pclmul: return checksumPclmul;
    case ChecksumPath::Vpclmul: return checksumVpclmul;
  }
  // Reached only for a value outside the enum's named cases.
  throw std::invalid_argument("unknown checksum path");
}

const EncoderFunctions& encoderFunctions(EncoderPath path) {
  // The fast parity goes with the fastest checksum; the portable path stays free of target flags.
  static const std::array<EncoderFunctions, 3> table = {{
      {checksumFunction(ChecksumPath::Bytewise), computeParityReference},
      {checksumFunction(ChecksumPath::Slicing16), computeParityPortable},
      {checksumFunction(fastestChecksumPath()), computeParitySsse3},
  }};
  // Rows are picked by the enum's numeric value, so their order must match EncoderPath: Reference,
  // Portable, Ssse3.
  const auto index = static_cast<std::size_t>(path);
  if (index >= table.size()) throw std::invalid_argument("unknown encoder path");
  return table[index];
}

namespace {

// Bytes that look random and are the same on every run: xorshift32 from a fixed seed.
std::vector<std::uint8_t> generatedBytes(std::size_t count, std::uint32_t seed) {
  // Each byte is the top byte of the xorshift state after one step. A seed of 0 would stay 0 and
  // yield all-zero bytes; every caller here passes a nonzero seed.
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

constexpr std::size_t kKnownAnswerSectors = 3;

}  // namespace

bool agreesWithReference(ChecksumFunction checksum) {
  const std::vector<std::uint8_t> bytes = generatedBytes(2 * kRawSectorSize + 67, 0x9E3779B9);
  // Lengths below, at and past the 16- and 64-byte blocks, a sector's EDC span, and more.
  constexpr std::array<std::size_t, 12> kLengths = {0,  1,  15,  16,   17,   63,
                                                    64, 65, 255, 2056, 2064, 2 * kRawSectorSize + 67};
  constexpr std::array<std::uint32_t, 2> kStarts = {0, 0xFFFFFFFF};  // from nothing, and mid-way
  for (std::size_t length : kLengths) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{3}}) {
      // The buffer is exactly as long as the longest length, so offset 3 is skipped for that
      // length only. Twelve lengths, two offsets and two starts give 46 comparisons.
      if (offset + length > bytes.size()) continue;
      for (std::uint32_t start : kStarts) {
        if (checksum(start, bytes.data() + offset, length) !=
            checksumBytewise(start, bytes.data() + offset, length))
          return false;
      }
    }
  }
  return true;
}

bool agreesWithReference(const EncoderFunctions& functions) {
  // The checksum is tested first, then the parity on whole sectors.
  if (!agreesWithReference(functions.checksum)) return false;
  for (std::uint32_t seed = 1; seed <= kKnownAnswerSectors; ++seed) {
    // A sector as the encoder hands it to the parity: header zero, Q not yet written.
    const std::vector<std::uint8_t> generated = generatedBytes(kRawSectorSize, seed * 0x01000193);
    SectorBytes expected{};
    std::copy(generated.begin(), generated.end(), expected.begin());
    std::fill_n(expected.begin() + kHeaderOffset, kHeaderSize, std::uint8_t{0});
    std::fill_n(expected.begin() + kEccQOffset, kEccQSize, std::uint8_t{0});
    SectorBytes computed = expected;
    // The reference fills `expected` in place, and the path under test fills its own copy, which
    // started from the same bytes. The whole sector is then compared, so any stray write outside P
    // and Q also fails the test.
    computeParityReference(expected);
    functions.parity(computed);
    if (computed != expected) return false;
  }
  return true;
}

}  // namespace detail

bool checksumPathSupported(ChecksumPath path) {
  switch (path) {
    case ChecksumPath::Bytewise:
    case ChecksumPath::Slicing16: return true;
    case ChecksumPath::Pclmul: return detail::cpuFeatures().pclmul;
    case ChecksumPath::Vpclmul: return detail::cpuFeatures().vpclmul;
  }
  return false;
}

ChecksumPath fastestChecksumPath() {
  static const ChecksumPath path = [] {
    // The widest path is tried first. A path the CPU has but that disagrees with the reference
    // falls through, and Slicing16, never Bytewise, is the floor.
    for (ChecksumPath candidate : {ChecksumPath::Vpclmul, ChecksumPath::Pclmul})
      if (checksumPathSupported(candidate) &&
          detail::agreesWithReference(detail::checksumFunction(candidate)))
        return candidate;
    return ChecksumPath::Slicing16;
  }();
  return path;
}

bool encoderPathSupported(EncoderPath path) {
  switch (path) {
    case EncoderPath::Reference:
    case EncoderPath::Portable: return true;
    case EncoderPath::Ssse3: return detail::cpuFeatures().ssse3;
  }
  return false;
}

EncoderPath fastestEncoderPath() {
  // The reference encoder is never chosen here; Portable is the floor when SSSE3 is missing or its
  // functions disagree.
  static const EncoderPath path =
      encoderPathSupported(EncoderPath::Ssse3) &&
              detail::agreesWithReference(detail::encoderFunctions(EncoderPath::Ssse3))
          ? EncoderPath::Ssse3
          : EncoderPath::Portable;
  return path;
}

}  // namespace quill
