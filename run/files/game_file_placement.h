#pragma once
// Where the moved game files go back: one after another, files 1..141 from sector 29069 and files
// 161..1143 from sector 202494, whatever their old places.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "run/disc/game_file_table.h"

namespace quill {

// Places the moved files one at a time, in index order, as their new lengths become known. The
// first file that does not fit is refused: files 1..141 must end by sector 202494, files
// 161..1143 by the README at 278075, and no moved file may overlap a file that stays in place.
class GameFilePlanner {
 public:
  explicit GameFilePlanner(const GameFileTable& original);

  // Places moved file `index`, which must come after every file placed so far, and gives its new
  // entry. Throws RunError (FilesDoNotFit) when it does not fit; nothing is placed then.
  const GameFileEntry& place(std::size_t index, std::uint64_t length);

  // The bytes moved file `index` could hold were it placed next: from where it would start to the
  // end of its group. Known before the file's new contents are made, so they can be bounded by it.
  std::uint64_t roomFor(std::size_t index) const;
  // The sector moved file `index` would start at were it placed next.
  std::uint64_t firstSectorFor(std::size_t index) const;

  // The original table with every file placed so far at its new place and length.
  const GameFileTable& table() const { return placed_; }

 private:

  GameFileTable original_;
  GameFileTable placed_;
  std::size_t lastPlaced_ = 0;
  std::uint64_t nextSector_ = 0;
};

// Refuses moved file `index` placed from `firstSector` with `length` bytes, past the end of its
// group: RunError (FilesDoNotFit) "file 161 would end at sector 278075, past sector 278074.".
[[noreturn]] void refuseEndingPastGroup(std::size_t index, std::uint64_t firstSector, std::uint64_t length);

using GameFileLengths = std::array<std::uint64_t, kGameFileCount>;

// The table after reinsertion, every moved file placed with its new length.
GameFileTable placeGameFiles(const GameFileTable& original, const GameFileLengths& newLengths);

// The moved files' new lengths as far as they are known before any file is made: nothing for a
// file whose length only its old contents can tell (a chunked entry's).
using KnownGameFileLengths = std::array<std::optional<std::uint64_t>, kGameFileCount>;

// Places the moved files as the run will, up to the first unknown length in each group, where the
// places after it stop being known: the first file sure not to fit is refused as the run would
// refuse it (RunError, FilesDoNotFit), before anything is made or written.
void refuseFilesSureNotToFit(const GameFileTable& original, const KnownGameFileLengths& lengths);

}  // namespace quill
