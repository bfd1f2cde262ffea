#pragma once
// The second stage: the executable, then every moved game file patched and sent to its new place,
// and the game's file table rewritten to match. The files are read from `source`, the image as it
// was; the writes go to the run's target.

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "platform/cancel_token.h"
#include "run/files/game_file_placement.h"
#include "run/checks/preflight.h"
#include "run/files/run_target.h"
#include "run/outcome/run_view.h"

namespace quill {

// Writes the patched executable, as the checks before writing made it, over the one they read.
void writePatchedExecutable(RunTarget& target, const CheckedRelease& release);

// Writes the game's file table, sectors 23 to 27.
void writeGameFileTable(RunTarget& target, const GameFileTable& table);

// Each moved file is read from the source (as the run has left it by then: see GameFileSource),
// patched in memory (or streamed, when it is not patched) and written at its new place in the
// target, in index order. Gives the new table.
GameFileTable writeMovedGameFiles(ImageFile& source, RunTarget& target, const PatchData& patch,
                                  const CheckedRelease& release, RunView& view,
                                  const platform::CancelToken& cancel);

}  // namespace quill
