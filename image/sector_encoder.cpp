/*
 * Builds raw Mode 2 sectors from user data and subheader fields. Each encoding runs through the
 * checksum and parity functions of one encoder path. SectorEncoder holds a pointer into the
 * dispatch table for its path; the default constructor takes the fastest accepted path, and the
 * other constructor refuses a path the CPU cannot run. encodeSector reuses one default encoder,
 * while encodeSectorWith builds and checks a new encoder on every call.
 */
#include "image/sector_encoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "image/sector_dispatch.h"
#include "platform/byte_order.h"

namespace quill {
namespace {

// Supported paths are listed in this order.
constexpr std::array kAllPaths = {EncoderPath::Reference, EncoderPath::Portable, EncoderPath::Ssse3};

void encodeWith(const detail::EncoderFunctions& functions, std::span<std::uint8_t, kRawSectorSize> out,
                std::span<const std::uint8_t, kUserDataSize> userData, std::uint32_t sectorNumber,
                std::uint8_t submode, std::uint8_t fileNumber, std::uint8_t channel,
                std::uint8_t codingInfo) {
  // The check comes before any byte is written, so on this error `out` is left as it was.
  if (sectorNumber > kMaxSectorNumber) throw SectorNumberError(sectorNumber);

  std::copy(kSyncPattern.begin(), kSyncPattern.end(), out.begin());
  // The header counts as zero for the ECC; its real bytes go in last.
  std::fill_n(out.begin() + kHeaderOffset, kHeaderSize, std::uint8_t{0});
  const std::array<std::uint8_t, kSubheaderSize> subheader = {fileNumber, channel, submode, codingInfo};
  std::copy(subheader.begin(), subheader.end(), out.begin() + kSubheaderOffset);
  std::copy(subheader.begin(), subheader.end(), out.begin() + kSubheaderOffset + kSubheaderSize);
  std::copy(userData.begin(), userData.end(), out.begin() + kUserDataOffset);

  // The EDC covers the subheader copies and the user data. It must be written before the parity,
  // because the parity covers the EDC bytes too.
  const auto covered = std::span<const std::uint8_t>(out.data() + kSubheaderOffset, kEdcOffset - kSubheaderOffset);
  putU32le(out.subspan<kEdcOffset, kEdcSize>(), functions.checksum(0, covered.data(), covered.size()));

  // The vector paths may read (and mask away) Q bytes before writing them: never stale content.
  std::fill_n(out.begin() + kEccQOffset, kEccQSize, std::uint8_t{0});
  // The parity is computed while the header bytes are still zero. checkSector also counts the
  // header as zero when it checks the parity, so the two agree.
  functions.parity(out);

  // Writing the address and mode only after the parity leaves the parity independent of the sector
  // number.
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

std::vector<EncoderPath> supportedEncoderPaths() {
  std::vector<EncoderPath> paths;
  for (EncoderPath path : kAllPaths)
    if (encoderPathSupported(path)) paths.push_back(path);
  return paths;
}

// Its functions come from a static table, so the pointer stays valid for the life of the process.
SectorEncoder::SectorEncoder() : path_(fastestEncoderPath()), functions_(&detail::encoderFunctions(path_)) {}

// The pointer stays null only until the support check passes; a throw leaves no usable object.
SectorEncoder::SectorEncoder(EncoderPath path) : path_(path), functions_(nullptr) {
  if (!encoderPathSupported(path))
    throw std::invalid_argument("this CPU cannot run the " + std::string(encoderPathName(path)) + " encoder");
  functions_ = &detail::encoderFunctions(path);
}

void SectorEncoder::encode(std::span<std::uint8_t, kRawSectorSize> out,
                           std::span<const std::uint8_t, kUserDataSize> userData, std::uint32_t sectorNumber,
                           std::uint8_t submode, std::uint8_t fileNumber, std::uint8_t channel,
                           std::uint8_t codingInfo) const {
  encodeWith(*functions_, out, userData, sectorNumber, submode, fileNumber, channel, codingInfo);
}

void encodeSector(std::span<std::uint8_t, kRawSectorSize> out,
                  std::span<const std::uint8_t, kUserDataSize> userData, std::uint32_t sectorNumber,
                  std::uint8_t submode, std::uint8_t fileNumber, std::uint8_t channel,
                  std::uint8_t codingInfo) {
  // Built once, thread-safely, on the first call, so the path choice and its known-answer tests
  // run only then.
  static const SectorEncoder fastest;
  fastest.encode(out, userData, sectorNumber, submode, fileNumber, channel, codingInfo);
}

void encodeSectorWith(EncoderPath path, std::span<std::uint8_t, kRawSectorSize> out,
                      std::span<const std::uint8_t, kUserDataSize> userData,
                      std::uint32_t sectorNumber, std::uint8_t submode, std::uint8_t fileNumber,
                      std::uint8_t channel, std::uint8_t codingInfo) {
  // A new encoder is built on each call, so an unsupported path throws std::invalid_argument here
  // every time.
  SectorEncoder(path).encode(out, userData, sectorNumber, submode, fileNumber, channel, codingInfo);
}

}  // namespace quill
