#pragma once
// Builds a complete Mode 2 Form 1 sector: sync, address header, subheader twice, user data, EDC
// and both ECC parity fields (P and Q of the RSPC, with the header counted as zero).

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "image/sector_layout.h"

namespace quill {

// A sector number past 99:59:74 cannot be written in the two-digit BCD minute of the header.
class SectorNumberError : public std::out_of_range {
 public:
  explicit SectorNumberError(std::uint64_t sectorNumber);
  std::uint64_t sectorNumber() const { return sectorNumber_; }

 private:
  std::uint64_t sectorNumber_;
};

// The ways of computing the EDC and ECC. All of them give the same bytes.
enum class EncoderPath {
  Reference,  // one table step per byte for the EDC, log/antilog products for the parity
  Portable,   // slicing-by-16 EDC, parity on the compiler's generic vectors: no target flags, any CPU
  Ssse3,      // 16-byte vectors, nibble-table products; carry-less EDC folding when available
};

std::string_view encoderPathName(EncoderPath path);
bool encoderPathSupported(EncoderPath path);
// Every path this CPU can run, Reference first.
std::vector<EncoderPath> supportedEncoderPaths();
// The path encodeSector takes on this CPU, chosen once.
EncoderPath fastestEncoderPath();

namespace detail {
struct EncoderFunctions;
}

// Encodes sectors through one path. A value: a caller that needs a particular path (a test, a
// benchmark) holds its own, and nothing it does changes the path the rest of the process uses.
class SectorEncoder {
 public:
  // The fastest path this CPU runs, as encodeSector uses it.
  SectorEncoder();
  // Throws std::invalid_argument for a path this CPU cannot run.
  explicit SectorEncoder(EncoderPath path);

  EncoderPath path() const { return path_; }

  // Writes all 2352 bytes of out; its previous content is never read. Throws SectorNumberError
  // for a sector number above kMaxSectorNumber, before touching out.
  void encode(std::span<std::uint8_t, kRawSectorSize> out, std::span<const std::uint8_t, kUserDataSize> userData,
              std::uint32_t sectorNumber, std::uint8_t submode, std::uint8_t fileNumber = 0,
              std::uint8_t channel = 0, std::uint8_t codingInfo = 0) const;

 private:
  EncoderPath path_;
  const detail::EncoderFunctions* functions_;
};

// SectorEncoder().encode(...): through the fastest path.
void encodeSector(std::span<std::uint8_t, kRawSectorSize> out,
                  std::span<const std::uint8_t, kUserDataSize> userData, std::uint32_t sectorNumber,
                  std::uint8_t submode, std::uint8_t fileNumber = 0, std::uint8_t channel = 0,
                  std::uint8_t codingInfo = 0);

// SectorEncoder(path).encode(...). Throws std::invalid_argument for a path this CPU cannot run.
void encodeSectorWith(EncoderPath path, std::span<std::uint8_t, kRawSectorSize> out,
                      std::span<const std::uint8_t, kUserDataSize> userData,
                      std::uint32_t sectorNumber, std::uint8_t submode, std::uint8_t fileNumber = 0,
                      std::uint8_t channel = 0, std::uint8_t codingInfo = 0);

}  // namespace quill
