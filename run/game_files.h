#pragma once
// The second stage: the executable, then every moved game file out, patched, and back in at its
// new place, and the game's file table rewritten to match.

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "run/preflight.h"
#include "run/run_view.h"

namespace quill {

void patchGameFiles(ImageFile& image, const PatchData& patch, const CheckedRelease& release, RunView& view);

}  // namespace quill
