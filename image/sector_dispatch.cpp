#include "image/sector_dispatch.h"

#include <array>
#include <stdexcept>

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
    answers.pclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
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
  throw std::invalid_argument("unknown checksum path");
}

const EncoderFunctions& encoderFunctions(EncoderPath path) {
  // The fast parity goes with the fastest checksum; the portable path stays free of target flags.
  static const std::array<EncoderFunctions, 3> table = {{
      {checksumFunction(ChecksumPath::Bytewise), computeParityReference},
      {checksumFunction(ChecksumPath::Slicing16), computeParityPortable},
      {checksumFunction(fastestChecksumPath()), computeParitySsse3},
  }};
  const auto index = static_cast<std::size_t>(path);
  if (index >= table.size()) throw std::invalid_argument("unknown encoder path");
  return table[index];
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
    for (ChecksumPath candidate : {ChecksumPath::Vpclmul, ChecksumPath::Pclmul})
      if (checksumPathSupported(candidate)) return candidate;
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
  return encoderPathSupported(EncoderPath::Ssse3) ? EncoderPath::Ssse3 : EncoderPath::Portable;
}

}  // namespace quill
