#pragma once
// The first stage: root directory (sector 22), README.PDF, and sectors 916..948.

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "run/run_outcome.h"

namespace quill {

RunOutcome alterBootSectors(ImageFile& image, const PatchData& patch);

}  // namespace quill
