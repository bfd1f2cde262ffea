#pragma once
// The second stage: the executable, then every numbered game file out, patched, and back in.

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "run/run_outcome.h"
#include "run/run_view.h"

namespace quill {

RunOutcome patchGameFiles(ImageFile& image, const PatchData& patch, RunView& view);

}  // namespace quill
