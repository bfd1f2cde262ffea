/*
 * Works out, as sorted byte ranges, which parts of the image no stage writes: the ranges a stage
 * may write are listed, then rangesNotIn takes what is left of them within the image's length. The
 * groups count as written except where files that stay in place lie. mergedRanges puts any list
 * into the sorted, merged form that rangesNotIn walks in a single pass.
 */
#include "run/patching/sectors_left_alone.h"

#include <algorithm>

#include "run/disc/disc_layout.h"

namespace quill {
namespace {

// A half-open range [first, first + count) in bytes; a count of zero gives an empty range.
ImageFile::ByteRange sectorBytes(std::uint64_t firstSector, std::uint64_t sectorCount) {
  return {firstSector * kRawSectorSize, (firstSector + sectorCount) * kRawSectorSize};
}

// The sectors of the files that stay in place (file 0 and 142 to 160): no moved file may be
// placed over them, so nothing writes them.
ByteRanges stayingFileBytes(const GameFileTable& table) {
  ByteRanges staying;
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    // Moved files, and entries whose size is zero or less, add no staying bytes.
    if (isMovedGameFile(i) || table[i].size <= 0) continue;
    staying.push_back(sectorBytes(table[i].lba, sectorsForBytes(static_cast<std::uint64_t>(table[i].size))));
  }
  return mergedRanges(std::move(staying));
}

}  // namespace

ByteRanges mergedRanges(ByteRanges ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const ImageFile::ByteRange& a, const ImageFile::ByteRange& b) { return a.begin < b.begin; });
  ByteRanges merged;
  for (const auto& range : ranges) {
    // Empty or inverted ranges are dropped, so the result has none.
    if (range.begin >= range.end) continue;
    // Touching ranges merge as well as overlapping ones: {0,10} and {10,20} become {0,20}.
    if (!merged.empty() && range.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

// Worked example: begin 0, end 100, taken {10,20} and {30,40} gives {0,10}, {20,30} and {40,100}.
// Taking the max at `next` keeps overlapping input from moving the cursor backwards.
ByteRanges rangesNotIn(std::uint64_t begin, std::uint64_t end, std::span<const ImageFile::ByteRange> taken) {
  ByteRanges free;
  std::uint64_t next = begin;
  for (const auto& range : taken) {
    if (range.end <= next) continue;
    if (range.begin >= end) break;
    if (range.begin > next) free.push_back({next, range.begin});
    next = std::max(next, range.end);
  }
  if (next < end) free.push_back({next, end});
  return free;
}

ByteRanges bytesNoStageWrites(const CheckedRelease& release, std::uint64_t imageLength) {
  ByteRanges written = {
      sectorBytes(kRootDirectorySector, 1),
      sectorBytes(kGameFileTableSector, sectorsForBytes(kGameFileTableSize)),
      sectorBytes(kExecutableSector, sectorsForBytes(kExecutableSize)),
      sectorBytes(kClearedFirstSector, kClearedSectorCount),
      sectorBytes(kReadmeSector, sectorsForBytes(release.readmeLength)),
  };
  // The groups, but for the files that stay in place among them.
  const ByteRanges staying = stayingFileBytes(release.fileTable);
  const ImageFile::ByteRange groups = sectorBytes(kFirstGroupSector, kReadmeSector - kFirstGroupSector);
  for (const auto& range : rangesNotIn(groups.begin, groups.end, staying)) written.push_back(range);
  // The complement within the image's length, so bytes past the last written sector count as left
  // alone too.
  return rangesNotIn(0, imageLength, mergedRanges(std::move(written)));
}

ByteRanges groupSectorsLeftAlone(const GameFileTable& original, std::uint32_t firstSector, std::uint32_t endSector,
                                 std::uint64_t imageLength) {
  const ImageFile::ByteRange group = sectorBytes(firstSector, endSector - firstSector);
  // Clipped to the image's length, so a group that would reach past the end gives no range beyond
  // it.
  return rangesNotIn(group.begin, std::min(group.end, imageLength), stayingFileBytes(original));
}

}  // namespace quill
