#include "image/sector_checksum.h"

#include <stdexcept>
#include <string>

#include "image/sector_checksum_tables.h"
#include "platform/byte_order.h"

namespace quill {
namespace detail {

std::uint32_t checksumSlicing16(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  const auto& t = kSliceTables;
  while (length >= kSlices) {
    const std::uint32_t a = crc ^ getU32le(bytes);
    const std::uint32_t b = getU32le(bytes + 4);
    const std::uint32_t c = getU32le(bytes + 8);
    const std::uint32_t d = getU32le(bytes + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    bytes += kSlices;
    length -= kSlices;
  }
  if (length >= 8) {  // one step of eight tables
    const std::uint32_t a = crc ^ getU32le(bytes);
    const std::uint32_t b = getU32le(bytes + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    bytes += 8;
    length -= 8;
  }
  for (; length > 0; --length, ++bytes) crc = (crc >> 8) ^ t[0][(crc ^ *bytes) & 0xFF];
  return crc;
}

}  // namespace detail

namespace {

#if defined(__x86_64__) || defined(__i386__)
// __builtin_cpu_supports takes only literals. The queries may run from a static initialiser,
// before the library's own: initialise first.
#define QUILL_CPU_HAS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature))
#endif

struct CpuSupport {
  bool pclmul = false;
  bool vpclmul = false;
};

// Asked once: the answers do not change while the process runs.
const CpuSupport& cpuSupport() {
  static const CpuSupport support = [] {
    CpuSupport answers;
#if defined(__x86_64__) || defined(__i386__)
    answers.pclmul = QUILL_CPU_HAS("pclmul") && QUILL_CPU_HAS("sse4.1");
    answers.vpclmul = answers.pclmul && QUILL_CPU_HAS("avx512f") && QUILL_CPU_HAS("avx512bw") &&
                      QUILL_CPU_HAS("vpclmulqdq");
#endif
    return answers;
  }();
  return support;
}

using detail::ChecksumFunction;
using detail::checksumFunction;

}  // namespace

namespace detail {

ChecksumFunction checksumFunction(ChecksumPath path) {
  switch (path) {
    case ChecksumPath::Bytewise:
      return [](std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
        return sectorChecksumBytewise(crc, {bytes, length});
      };
    case ChecksumPath::Slicing16: return detail::checksumSlicing16;
    case ChecksumPath::Pclmul: return detail::checksumPclmul;
    case ChecksumPath::Vpclmul: return detail::checksumVpclmul;
  }
  throw std::invalid_argument("unknown checksum path");
}

}  // namespace detail

namespace {

ChecksumFunction fastestFunction() {
  for (ChecksumPath path : {ChecksumPath::Vpclmul, ChecksumPath::Pclmul})
    if (checksumPathSupported(path)) return checksumFunction(path);
  return detail::checksumSlicing16;
}

ChecksumFunction fastest() {
  static const ChecksumFunction function = fastestFunction();
  return function;
}

}  // namespace

std::string_view checksumPathName(ChecksumPath path) {
  switch (path) {
    case ChecksumPath::Bytewise: return "bytewise";
    case ChecksumPath::Slicing16: return "slicing16";
    case ChecksumPath::Pclmul: return "pclmul";
    case ChecksumPath::Vpclmul: return "vpclmul";
  }
  return "unknown";
}

bool checksumPathSupported(ChecksumPath path) {
  switch (path) {
    case ChecksumPath::Bytewise:
    case ChecksumPath::Slicing16: return true;
    case ChecksumPath::Pclmul: return cpuSupport().pclmul;
    case ChecksumPath::Vpclmul: return cpuSupport().vpclmul;
  }
  return false;
}

std::uint32_t sectorChecksumBytewise(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) crc = (crc >> 8) ^ detail::kSliceTables[0][(crc ^ byte) & 0xFF];
  return crc;
}

std::uint32_t sectorChecksumUpdateWith(ChecksumPath path, std::uint32_t crc,
                                       std::span<const std::uint8_t> bytes) {
  if (!checksumPathSupported(path))
    throw std::invalid_argument("this CPU cannot run the " + std::string(checksumPathName(path)) + " checksum");
  return checksumFunction(path)(crc, bytes.data(), bytes.size());
}

std::uint32_t sectorChecksumUpdate(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return fastest()(crc, bytes.data(), bytes.size());
}

std::uint32_t sectorChecksum(std::span<const std::uint8_t> bytes) {
  return sectorChecksumUpdate(0, bytes);
}

}  // namespace quill
