#pragma once
// The first stage: root directory (sector 22), README.PDF, and sectors 916..948.

#include <cstdint>

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "run/run_outcome.h"

namespace quill {

// README.PDF's contents are written from this sector on, beyond the game data.
constexpr std::uint32_t kReadmeSector = 278'075;

RunOutcome alterBootSectors(ImageFile& image, const PatchData& patch);

}  // namespace quill
