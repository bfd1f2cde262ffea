#pragma once
// A raw CD-ROM XA Mode 2 Form 1 sector, as the image file stores it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quill {

constexpr std::size_t kSyncSize = 12;
constexpr std::size_t kHeaderSize = 4;        // minute, second, frame (BCD), mode
constexpr std::size_t kSubheaderSize = 4;     // file number, channel, submode, coding information
constexpr std::size_t kUserDataSize = 2048;
constexpr std::size_t kEdcSize = 4;
constexpr std::size_t kEccPSize = 172;        // 86 columns, two parity bytes each
constexpr std::size_t kEccQSize = 104;        // 52 diagonals, two parity bytes each

constexpr std::size_t kHeaderOffset = kSyncSize;                           // 12
constexpr std::size_t kSubheaderOffset = kHeaderOffset + kHeaderSize;      // 16
constexpr std::size_t kUserDataOffset = kSubheaderOffset + 2 * kSubheaderSize;  // 24
constexpr std::size_t kEdcOffset = kUserDataOffset + kUserDataSize;        // 2072
constexpr std::size_t kEccPOffset = kEdcOffset + kEdcSize;                 // 2076
constexpr std::size_t kEccQOffset = kEccPOffset + kEccPSize;               // 2248
constexpr std::size_t kRawSectorSize = kEccQOffset + kEccQSize;            // 2352

static_assert(kUserDataOffset == 24 && kEdcOffset == 2072 && kRawSectorSize == 2352);

// Sector numbers are recorded as n + 150 frames in two-digit BCD minutes: 99:59:74 is the last.
constexpr std::uint32_t kMaxSectorNumber = 449'849;

// Every sector starts with the sync pattern; its header records the sector's address and mode.
constexpr std::array<std::uint8_t, kSyncSize> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::uint8_t kMode2 = 2;

// The address is the time n + 150 frames (the two-second lead-in) at 75 frames a second, as
// minute, second and frame in two BCD digits each.
constexpr std::uint32_t kLeadInFrames = 150;
constexpr std::uint32_t kFramesPerSecond = 75;  // a frame is one sector
constexpr std::uint32_t kSecondsPerMinute = 60;
constexpr std::uint32_t kFramesPerMinute = kSecondsPerMinute * kFramesPerSecond;
static_assert(kMaxSectorNumber + kLeadInFrames == 100 * kFramesPerMinute - 1);

constexpr std::uint8_t toBcd(std::uint32_t value) { return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10)); }

constexpr std::array<std::uint8_t, 3> sectorAddress(std::uint32_t sectorNumber) {
  const std::uint32_t time = sectorNumber + kLeadInFrames;
  return {toBcd(time / kFramesPerMinute), toBcd(time % kFramesPerMinute / kFramesPerSecond),
          toBcd(time % kFramesPerSecond)};
}

// Submode bits used by the writers: Data alone, or End of File + Data + End of Record.
constexpr std::uint8_t kSubmodeData = 0x08;
constexpr std::uint8_t kSubmodeEndOfFile = 0x89;
// The submode bit that marks a Form 2 sector (2324 bytes of data, no ECC).
constexpr std::uint8_t kSubmodeForm2 = 0x20;

// The sector with its fields in order, for code that names them instead of offsets.
struct RawSector {
  std::array<std::uint8_t, kSyncSize> sync;
  std::array<std::uint8_t, kHeaderSize> header;
  std::array<std::uint8_t, kSubheaderSize> subheader;
  std::array<std::uint8_t, kSubheaderSize> subheaderCopy;
  std::array<std::uint8_t, kUserDataSize> userData;
  std::array<std::uint8_t, kEdcSize> edc;
  std::array<std::uint8_t, kEccPSize> eccP;
  std::array<std::uint8_t, kEccQSize> eccQ;
};
static_assert(sizeof(RawSector) == kRawSectorSize);
static_assert(offsetof(RawSector, userData) == kUserDataOffset);
static_assert(offsetof(RawSector, eccQ) == kEccQOffset);

using SectorBytes = std::array<std::uint8_t, kRawSectorSize>;

// The number of sectors a run of byteCount bytes occupies: ceil(byteCount / 2048).
constexpr std::uint64_t sectorsForBytes(std::uint64_t byteCount) {
  return (byteCount + kUserDataSize - 1) / kUserDataSize;
}

}  // namespace quill
