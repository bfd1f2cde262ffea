#pragma once
// The second stage: the executable, then every moved game file patched and written at its new
// place, and the game's file table rewritten to match. The files are read from `source`, the
// image as it was; the writes go to `target`.

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "platform/cancel_token.h"
#include "run/game_file_placement.h"
#include "run/preflight.h"
#include "run/run_view.h"
#include "run/working_directory.h"

namespace quill {

// Writes the patched executable over the one the checks read.
void writePatchedExecutable(ImageFile& target, const PatchData& patch, const CheckedRelease& release);

// Writes the game's file table, sectors 23 to 27.
void writeGameFileTable(ImageFile& target, const GameFileTable& table);

// Replace run: each moved file is read from the source, patched in memory (or streamed, when it
// is not patched) and written straight at its new place in the target. Gives the new table.
GameFileTable writeMovedGameFiles(ImageFile& source, ImageFile& target, const PatchData& patch,
                                  const CheckedRelease& release, RunView& view,
                                  const platform::CancelToken& cancel);

// In-place run, first half, before anything is written: every moved file patched into its own
// file in the private folder, and placed.
class ExtractedGameFiles {
 public:
  ExtractedGameFiles(ImageFile& source, const PatchData& patch, const CheckedRelease& release, RunView& view,
                     const platform::CancelToken& cancel);

  // Second half: writes every file back at its place, deleting its temporary file, and gives
  // the new table.
  const GameFileTable& reinsert(ImageFile& target, RunView& view, const platform::CancelToken& cancel);

 private:
  WorkingDirectory directory_;
  GameFilePlanner planner_;
};

}  // namespace quill
