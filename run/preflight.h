#pragma once
// Everything a run can check before its first write, so that a wrong image or a damaged patch
// leaves the image as it was: the three release checks in their order, then the structure of the
// patch as far as it can be judged without the game files' contents.

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "run/run_outcome.h"

namespace quill {

// Returns the first failed release check, or Completed. Reads only. A damaged patch throws
// PatchDamagedError.
RunOutcome checkBeforeWriting(ImageFile& image, const PatchData& patch);

}  // namespace quill
