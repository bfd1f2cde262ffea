/*
 * Builds the reinsertion table in one pass. Moved files are laid end to end from the first group's
 * sector, and from file kSecondGroupFirstFile on they restart at the second group's sector, with
 * the README as the limit. Each file is checked against its group's end and against every file
 * that stays in place, and the first failure throws RunError.
 */
#include "run/game_file_placement.h"

#include <string>

#include "image/sector_layout.h"
#include "run/boot_sectors.h"
#include "run/game_files.h"
#include "run/run_error.h"

namespace quill {
namespace {

struct SectorRange {
  std::uint64_t first;
  std::uint64_t end;  // one past the last sector
  bool overlaps(const SectorRange& other) const {
    return first < other.end && other.first < end;
  }
};

SectorRange rangeOf(std::uint64_t first, std::uint64_t length) {
  return {first, first + sectorsForBytes(length)};
}

}  // namespace

GameFileTable placeGameFiles(const GameFileTable& original, const GameFileLengths& newLengths) {
  GameFileTable placed = original;
  // counter is the next free sector, and groupEnd is one past the last sector the current group
  // may use.
  std::uint64_t counter = kFirstGroupSector;
  std::uint64_t groupEnd = kSecondGroupSector;
  for (std::size_t j = 1; j < kGameFileCount; ++j) {
    if (!isMovedGameFile(j)) continue;
    // The switch happens once, on reaching the second group's first file, and both the start and
    // the limit change together.
    if (j == kSecondGroupFirstFile) {
      counter = kSecondGroupSector;
      groupEnd = kReadmeSector;
    }
    const SectorRange range = rangeOf(counter, newLengths[j]);
    if (range.end > groupEnd) {
      throw RunError("The patched game files do not fit on the disc: file " + std::to_string(j) +
                     " would end at sector " + std::to_string(range.end - 1) + ", past sector " +
                     std::to_string(groupEnd - 1) + ".");
    }
    for (std::size_t k = 0; k < kGameFileCount; ++k) {
      // Only non-empty files that stay in place stand in the way.
      if (isMovedGameFile(k) || original[k].size <= 0) continue;
      if (range.overlaps(rangeOf(original[k].lba, static_cast<std::uint64_t>(original[k].size)))) {
        throw RunError("The patched game files do not fit on the disc: file " + std::to_string(j) +
                       " would overwrite file " + std::to_string(k) + ".");
      }
    }
    // The length is stored as a signed 32-bit size in the table entry.
    placed[j] = GameFileEntry{static_cast<std::uint32_t>(counter),
                              static_cast<std::int32_t>(newLengths[j])};
    // The next moved file in the group starts right after this one.
    counter = range.end;
  }
  return placed;
}

}  // namespace quill
