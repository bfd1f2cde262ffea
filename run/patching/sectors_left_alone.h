#pragma once
// Which bytes of the image no stage writes, known before the game files are written: the replace
// run copies them into its working copy beside the writing instead of after it.

#include <cstdint>
#include <span>
#include <vector>

#include "image/image_file.h"
#include "run/checks/preflight.h"

namespace quill {

using ByteRanges = std::vector<ImageFile::ByteRange>;

// The byte ranges of the image's first `imageLength` bytes that no stage can write, whatever new
// lengths the game files get: everything but sector 22, the file table, the executable, sectors
// 916 to 948, README.PDF's sectors and the two groups' sectors (where the files that stay do not
// lie). Sorted, none empty.
ByteRanges bytesNoStageWrites(const CheckedRelease& release, std::uint64_t imageLength);

// The sectors [firstSector, endSector) of a group that its files did not reach once all of them
// are placed, without the sectors of the files that stay in place: as byte ranges within the
// image's first `imageLength` bytes.
ByteRanges groupSectorsLeftAlone(const GameFileTable& original, std::uint32_t firstSector, std::uint32_t endSector,
                                 std::uint64_t imageLength);

// The parts of [begin, end) that none of `taken` (sorted, merged) covers.
ByteRanges rangesNotIn(std::uint64_t begin, std::uint64_t end, std::span<const ImageFile::ByteRange> taken);

// Sorts and merges ranges that touch or overlap, dropping empty ones.
ByteRanges mergedRanges(ByteRanges ranges);

}  // namespace quill
