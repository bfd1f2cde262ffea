#pragma once
// A kept original given through a .cue sheet gets a sheet of its own, so that an emulator can open
// it: NAME.orig.cue beside the sheet, naming the kept data file NAME.orig.bin where the sheet named
// the data track's file, every other line as it was.

#include <filesystem>
#include <string>
#include <string_view>

#include "image/cue_sheet.h"

namespace quill {

// The sheet's text with every FILE line that names the data track's file naming `keptFileName`
// instead (a bare file name: the kept file lies beside the data track's file), quoted. Other
// lines, the line ends and a leading byte order mark stay as they were.
std::string sheetNamingKeptDataFile(std::string_view sheetText, const CueDisc& disc,
                                    const std::filesystem::path& keptFileName);

// Writes the kept original's sheet at `keptSheet` (created exclusively, flushed), naming
// `keptDataFile`. Throws platform::FileError, or CueSheetError when the sheet cannot be read again.
void writeKeptOriginalSheet(const CueDisc& disc, const std::filesystem::path& keptSheet,
                            const std::filesystem::path& keptDataFile);

}  // namespace quill
