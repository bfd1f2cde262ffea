#pragma once
// The first stage: the root directory (sector 22) gains README.PDF, whose contents are written
// beyond the game data, and sectors 916..948 are cleared.

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "platform/cancel_token.h"
#include "run/checks/preflight.h"
#include "run/files/run_target.h"

namespace quill {

// Sector 22's user data once README.PDF is listed: the release's root directory, rewritten.
RootDirectoryData rewrittenRootDirectory(const CheckedRelease& release);

// Writes the README's sectors (unpacked from the patch a piece at a time, straight into them),
// sector 22 and the cleared sectors, in that order, from what the checks before writing read.
void alterBootSectors(RunTarget& target, const PatchData& patch, const CheckedRelease& release,
                      const platform::CancelToken* cancel = nullptr);
// The same, straight into an image.
void alterBootSectors(ImageFile& image, const PatchData& patch, const CheckedRelease& release);

}  // namespace quill
