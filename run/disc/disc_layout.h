#pragma once
// Where things lie on the game's disc: every sector number, count and size that the run relies on,
// and the checksums by which the one release that patches are made for is recognised.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/sector_layout.h"
#include "patch/patch_layout.h"

namespace quill {

// Sector 22 holds the disc's root directory.
constexpr std::uint32_t kRootDirectorySector = 22;
constexpr std::uint32_t kRootDirectoryChecksum = 0x0B9C42CA;

// The game's own file table: 1144 entries of 8 bytes (first sector, size) stored as user data
// from sector 23 on, so sectors 23 to 26 and the first 960 bytes of sector 27.
constexpr std::uint32_t kGameFileTableSector = 23;
constexpr std::size_t kGameFileCount = 1144;
constexpr std::size_t kGameFileEntrySize = 8;
constexpr std::size_t kGameFileTableSize = kGameFileCount * kGameFileEntrySize;  // 9152

// The game's executable, BOOTPRG.EXE: 887 whole sectors of user data, 28 to 914.
constexpr const char* kExecutableFileName = "BOOTPRG.EXE";
constexpr std::uint32_t kExecutableSector = 28;
constexpr std::size_t kExecutableSize = 1'816'576;
constexpr std::uint32_t kExecutableChecksum = 0x55FC824C;
static_assert(kExecutableSize % kUserDataSize == 0);

// Sectors 916 to 948 are checked (the sum, modulo 2^32, of their 33 checksums) and then cleared.
constexpr std::uint32_t kClearedFirstSector = 916;
constexpr std::uint32_t kClearedSectorCount = 33;
constexpr std::uint32_t kClearedChecksumSum = 0x61641B70;

// Files 0 and 142..160 stay where they are, untouched and unread. The others move: files 1..141
// are written back one after another from the first group's sector, files 161..1143 from the
// second's, whatever their old places.
constexpr std::size_t kFirstStayingFile = 142;
constexpr std::size_t kLastStayingFile = 160;
constexpr std::uint32_t kFirstGroupSector = 29'069;
constexpr std::size_t kSecondGroupFirstFile = 161;
constexpr std::uint32_t kSecondGroupSector = 202'494;

// README.PDF's contents are written from this sector on, beyond the game data; the second group
// must end before it. The root directory lists it under its ISO 9660 identifier.
constexpr const char* kReadmeFileName = "README.PDF";
constexpr std::string_view kReadmeIdentifier = "README.PDF;1";
constexpr std::uint32_t kReadmeSector = 278'075;

// Game files up to this size are patched in memory; larger (and empty) files are copied
// unchanged and their entries never applied.
constexpr std::int32_t kMaxPatchedFileSize = 2'975'744;  // 1453 sectors

constexpr bool isMovedGameFile(std::size_t index) {
  return index != 0 && (index < kFirstStayingFile || index > kLastStayingFile);
}

constexpr bool isPatchedGameFileSize(std::int32_t size) { return size > 0 && size <= kMaxPatchedFileSize; }

// Game file i is patched with entry i + 1; entry 0 is the executable.
constexpr std::size_t patchEntryForGameFile(std::size_t index) { return index + 1; }
static_assert(kEntryCount == patchEntryForGameFile(kGameFileCount - 1) + 1, "one patch entry per game file, and the executable's");

// The group a moved file belongs to: where the group starts and the sector it must end before.
struct GameFileGroup {
  std::uint32_t firstSector;
  std::uint32_t endSector;
};
constexpr GameFileGroup gameFileGroupOf(std::size_t index) {
  return index < kSecondGroupFirstFile ? GameFileGroup{kFirstGroupSector, kSecondGroupSector}
                                       : GameFileGroup{kSecondGroupSector, kReadmeSector};
}

}  // namespace quill
