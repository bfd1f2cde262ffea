#pragma once
// Where the moved game files go back: one after another, files 1..141 from sector 29069 and files
// 161..1143 from sector 202494, whatever their old places.

#include <array>
#include <cstdint>

#include "run/game_file_table.h"

namespace quill {

using GameFileLengths = std::array<std::uint64_t, kGameFileCount>;

// The table after reinsertion: moved files get their new place and length, the others stay.
// Throws RunError when the files do not fit: files 1..141 must end by sector 202494, files
// 161..1143 by the README at 278075, and no moved file may overlap a file that stays in place.
GameFileTable placeGameFiles(const GameFileTable& original, const GameFileLengths& newLengths);

}  // namespace quill
