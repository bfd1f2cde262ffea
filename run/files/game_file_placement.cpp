/*
 * Puts the moved game files back one at a time in index order, each starting at the sector after
 * the one before it in its group, and throws RunError (FilesDoNotFit) for the first file that
 * would end past its group or overlap a file that stays in place. GameFilePlanner keeps the last
 * placed index and the sector after it. From these, firstSectorFor and roomFor answer for the next
 * file before its contents are made, and place moves both on. placedAsFarAsKnown runs the planner
 * over whatever lengths are known. refuseFilesSureNotToFit uses it only for its refusals, and
 * placeGameFiles uses it for the finished table.
 */
#include "run/files/game_file_placement.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "run/outcome/run_error.h"
#include "run/outcome/run_words.h"

namespace quill {
namespace {

struct SectorRange {
  std::uint64_t first;
  std::uint64_t end;  // one past the last sector
  // The ranges are half-open, so they overlap only when each starts before the other ends: [10,12)
  // and [12,15) do not overlap.
  bool overlaps(const SectorRange& other) const { return first < other.end && other.first < end; }
};

SectorRange rangeOf(std::uint64_t first, std::uint64_t length) { return {first, first + sectorsForBytes(length)}; }

[[noreturn]] void doesNotFit(const std::string& detail) { throw RunError(RunResultKind::FilesDoNotFit, detail); }

}  // namespace

GameFilePlanner::GameFilePlanner(const GameFileTable& original) : original_(original), placed_(original) {}

std::uint64_t GameFilePlanner::firstSectorFor(std::size_t index) const {
  const GameFileGroup group = gameFileGroupOf(index);
  // lastPlaced_ is 0 until the first place, and index 0 is never placed, so 0 means nothing is
  // placed yet. Groups are told apart by their first sector.
  const bool startsGroup = lastPlaced_ == 0 || gameFileGroupOf(lastPlaced_).firstSector != group.firstSector;
  return startsGroup ? group.firstSector : nextSector_;
}

std::uint64_t GameFilePlanner::roomFor(std::size_t index) const {
  const std::uint64_t first = firstSectorFor(index);
  const std::uint64_t end = gameFileGroupOf(index).endSector;
  // Gives zero rather than wrapping around once the next sector has reached the group's end.
  return first < end ? (end - first) * kUserDataSize : 0;
}

const GameFileEntry& GameFilePlanner::place(std::size_t index, std::uint64_t length) {
  // Indices must rise strictly, and index 0 can never pass because lastPlaced_ starts at 0. A
  // broken order is a programming error, not a run outcome.
  if (!isMovedGameFile(index) || index <= lastPlaced_ || index >= kGameFileCount) {
    throw std::logic_error("game file " + std::to_string(index) + " placed out of order");
  }
  const GameFileGroup group = gameFileGroupOf(index);
  const std::uint64_t first = firstSectorFor(index);

  const SectorRange range = rangeOf(first, length);
  // Every refusal comes before any member changes, so after a throw the planner is as it was.
  if (range.end > group.endSector) refuseEndingPastGroup(index, first, length);
  for (std::size_t k = 0; k < kGameFileCount; ++k) {
    // Only files that stay in place and have a positive size stand in the way. The old places of
    // moved files count as free.
    if (isMovedGameFile(k) || original_[k].size <= 0) continue;
    if (range.overlaps(rangeOf(original_[k].lba, static_cast<std::uint64_t>(original_[k].size)))) {
      doesNotFit(wouldOverwriteText(index, k));
    }
  }
  placed_[index] = GameFileEntry{static_cast<std::uint32_t>(first), static_cast<std::int32_t>(length)};
  lastPlaced_ = index;
  // The next file in the same group starts here.
  nextSector_ = range.end;
  return placed_[index];
}

void refuseEndingPastGroup(std::size_t index, std::uint64_t firstSector, std::uint64_t length) {
  const SectorRange range = rangeOf(firstSector, length);
  doesNotFit(endsPastGroupText(index, range.end - 1, gameFileGroupOf(index).endSector - 1));
}

namespace {

// The moved files placed in index order, in each group up to its first unknown length.
GameFilePlanner placedAsFarAsKnown(const GameFileTable& original, const KnownGameFileLengths& lengths) {
  GameFilePlanner planner(original);
  for (std::size_t j = 1; j < kGameFileCount; ++j) {
    if (!isMovedGameFile(j)) continue;
    // At an unknown length in the first group, the rest of that group is skipped, because ++j then
    // lands on kSecondGroupFirstFile. An unknown length in the second group ends the loop.
    if (!lengths[j]) {
      if (j >= kSecondGroupFirstFile) break;
      j = kSecondGroupFirstFile - 1;  // on with the second group, which starts afresh
      continue;
    }
    planner.place(j, *lengths[j]);
  }
  return planner;
}

}  // namespace

void refuseFilesSureNotToFit(const GameFileTable& original, const KnownGameFileLengths& lengths) {
  // The planner is dropped: only its throws matter here.
  placedAsFarAsKnown(original, lengths);
}

GameFileTable placeGameFiles(const GameFileTable& original, const GameFileLengths& newLengths) {
  KnownGameFileLengths lengths;
  // Every length is known, so the same loop places every moved file.
  std::copy(newLengths.begin(), newLengths.end(), lengths.begin());
  return placedAsFarAsKnown(original, lengths).table();
}

}  // namespace quill
