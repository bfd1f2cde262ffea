#pragma once
// The first stage: the root directory (sector 22) gains README.PDF, whose contents are written
// beyond the game data, and sectors 916..948 are cleared.

#include "image/image_file.h"
#include "run/preflight.h"
#include "run/run_target.h"

namespace quill {

// Writes the README's sectors, sector 22 and the cleared sectors, in that order, from what the
// checks before writing read and unpacked.
void alterBootSectors(RunTarget& target, const CheckedRelease& release);
// The same, straight into an image.
void alterBootSectors(ImageFile& image, const CheckedRelease& release);

}  // namespace quill
