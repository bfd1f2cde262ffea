#include "image/sector_encoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <string>

#include "image/sector_checksum.h"
#include "image/sector_checksum_tables.h"
#include "image/sector_parity.h"
#include "platform/byte_order.h"

namespace quill {
namespace {

struct PathImplementation {
  detail::ChecksumFunction checksum;
  void (*parity)(detail::SectorSpan);
};

detail::ChecksumFunction fastestChecksum() {
  for (ChecksumPath path : {ChecksumPath::Vpclmul, ChecksumPath::Pclmul})
    if (checksumPathSupported(path)) return detail::checksumFunction(path);
  return detail::checksumSlicing16;
}

constexpr std::array kAllPaths = {EncoderPath::Reference, EncoderPath::Portable, EncoderPath::Ssse3};

bool cpuRuns(EncoderPath path) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // may run from a static initialiser, before the library's own
  switch (path) {
    case EncoderPath::Reference:
    case EncoderPath::Portable: return true;
    case EncoderPath::Ssse3: return __builtin_cpu_supports("ssse3");
  }
  return false;
#else
  return path == EncoderPath::Reference || path == EncoderPath::Portable;
#endif
}

PathImplementation implementationOf(EncoderPath path) {
  switch (path) {
    case EncoderPath::Reference: return {detail::checksumFunction(ChecksumPath::Bytewise), detail::computeParityReference};
    case EncoderPath::Portable: return {detail::checksumSlicing16, detail::computeParityPortable};
    case EncoderPath::Ssse3: return {fastestChecksum(), detail::computeParitySsse3};
  }
  throw std::invalid_argument("unknown encoder path");
}

// What the CPU supports and how each path runs, settled once.
struct PathTable {
  std::array<bool, kAllPaths.size()> supported{};
  std::array<PathImplementation, kAllPaths.size()> implementations{};
  PathTable() {
    for (std::size_t i = 0; i < kAllPaths.size(); ++i) {
      supported[i] = cpuRuns(kAllPaths[i]);
      implementations[i] = implementationOf(kAllPaths[i]);
    }
  }
};

const PathTable& pathTable() {
  static const PathTable table;
  return table;
}

std::size_t indexOf(EncoderPath path) {
  const auto index = static_cast<std::size_t>(path);
  if (index >= kAllPaths.size()) throw std::invalid_argument("unknown encoder path");
  return index;
}

EncoderPath fastestEncoderPath() {
  return encoderPathSupported(EncoderPath::Ssse3) ? EncoderPath::Ssse3 : EncoderPath::Portable;
}

struct Selection {
  std::atomic<EncoderPath> path{fastestEncoderPath()};
  // Cached so that encodeSector does no lookup or CPU query per sector.
  std::atomic<detail::ChecksumFunction> checksum{pathTable().implementations[indexOf(fastestEncoderPath())].checksum};
  std::atomic<void (*)(detail::SectorSpan)> parity{pathTable().implementations[indexOf(fastestEncoderPath())].parity};
};

Selection& selection() {
  static Selection instance;
  return instance;
}

void encodeWith(const PathImplementation& implementation, std::span<std::uint8_t, kRawSectorSize> out,
                std::span<const std::uint8_t, kUserDataSize> userData, std::uint32_t sectorNumber,
                std::uint8_t submode, std::uint8_t fileNumber, std::uint8_t channel,
                std::uint8_t codingInfo) {
  if (sectorNumber > kMaxSectorNumber) throw SectorNumberError(sectorNumber);

  std::copy(kSyncPattern.begin(), kSyncPattern.end(), out.begin());
  // The header counts as zero for the ECC; its real bytes go in last.
  std::fill_n(out.begin() + kHeaderOffset, kHeaderSize, std::uint8_t{0});
  const std::array<std::uint8_t, kSubheaderSize> subheader = {fileNumber, channel, submode, codingInfo};
  std::copy(subheader.begin(), subheader.end(), out.begin() + kSubheaderOffset);
  std::copy(subheader.begin(), subheader.end(), out.begin() + kSubheaderOffset + kSubheaderSize);
  std::copy(userData.begin(), userData.end(), out.begin() + kUserDataOffset);

  const auto covered = std::span<const std::uint8_t>(out.data() + kSubheaderOffset, kEdcOffset - kSubheaderOffset);
  putU32le(out.subspan<kEdcOffset, kEdcSize>(), implementation.checksum(0, covered.data(), covered.size()));

  // The vector paths may read (and mask away) Q bytes before writing them: never stale content.
  std::fill_n(out.begin() + kEccQOffset, kEccQSize, std::uint8_t{0});
  implementation.parity(out);

  const std::array<std::uint8_t, 3> address = sectorAddress(sectorNumber);
  std::copy(address.begin(), address.end(), out.begin() + kHeaderOffset);
  out[kHeaderOffset + 3] = kMode2;
}

}  // namespace

SectorNumberError::SectorNumberError(std::uint64_t sectorNumber)
    : std::out_of_range("sector number " + std::to_string(sectorNumber) +
                        " is past the last addressable sector " + std::to_string(kMaxSectorNumber) +
                        " (99:59:74)"),
      sectorNumber_(sectorNumber) {}

std::string_view encoderPathName(EncoderPath path) {
  switch (path) {
    case EncoderPath::Reference: return "reference";
    case EncoderPath::Portable: return "portable";
    case EncoderPath::Ssse3: return "ssse3";
  }
  return "unknown";
}

bool encoderPathSupported(EncoderPath path) { return pathTable().supported[indexOf(path)]; }

std::vector<EncoderPath> supportedEncoderPaths() {
  std::vector<EncoderPath> paths;
  for (EncoderPath path : kAllPaths)
    if (encoderPathSupported(path)) paths.push_back(path);
  return paths;
}

EncoderPath selectedEncoderPath() { return selection().path.load(std::memory_order_relaxed); }

void selectEncoderPath(EncoderPath path) {
  if (!encoderPathSupported(path))
    throw std::invalid_argument("this CPU cannot run the " + std::string(encoderPathName(path)) + " encoder");
  const PathImplementation& implementation = pathTable().implementations[indexOf(path)];
  Selection& current = selection();
  current.path.store(path, std::memory_order_relaxed);
  current.checksum.store(implementation.checksum, std::memory_order_relaxed);
  current.parity.store(implementation.parity, std::memory_order_relaxed);
}

void encodeSector(std::span<std::uint8_t, kRawSectorSize> out,
                  std::span<const std::uint8_t, kUserDataSize> userData, std::uint32_t sectorNumber,
                  std::uint8_t submode, std::uint8_t fileNumber, std::uint8_t channel,
                  std::uint8_t codingInfo) {
  const Selection& current = selection();
  const PathImplementation implementation{current.checksum.load(std::memory_order_relaxed),
                                          current.parity.load(std::memory_order_relaxed)};
  encodeWith(implementation, out, userData, sectorNumber, submode, fileNumber, channel, codingInfo);
}

void encodeSectorWith(EncoderPath path, std::span<std::uint8_t, kRawSectorSize> out,
                      std::span<const std::uint8_t, kUserDataSize> userData,
                      std::uint32_t sectorNumber, std::uint8_t submode, std::uint8_t fileNumber,
                      std::uint8_t channel, std::uint8_t codingInfo) {
  if (!encoderPathSupported(path))
    throw std::invalid_argument("this CPU cannot run the " + std::string(encoderPathName(path)) + " encoder");
  encodeWith(pathTable().implementations[indexOf(path)], out, userData, sectorNumber, submode, fileNumber, channel, codingInfo);
}

}  // namespace quill
