#pragma once
// Everything a run can check before its first write, so that a wrong image or a damaged patch
// leaves the image as it was: the three release checks in their order, then the game's file table
// and the structure of the patch as far as it can be judged without the game files' contents.
// What the checks read is handed on to the stages, which read none of it again.

#include <vector>

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "platform/cancel_token.h"
#include "run/game_file_table.h"
#include "run/release_checks.h"
#include "run/run_outcome.h"

namespace quill {

struct CheckedRelease {
  RootDirectoryData rootDirectory{};     // sector 22's user data, as read
  std::vector<std::uint8_t> executable;  // BOOTPRG.EXE as read, kExecutableSize bytes
  GameFileTable fileTable;               // as read from sector 23 on
  ReadmeRecord readmeRecord{};
  std::vector<std::uint8_t> readme;      // README.PDF, unpacked
};

// Returns the first failed release check (with at least the root directory read into `release`),
// or Completed with `release` filled in. Reads only. A
// damaged patch throws PatchDamagedError, a file table that no release holds RunError.
// The cancel token is looked at while the README is unpacked.
RunOutcome checkBeforeWriting(ImageFile& image, const PatchData& patch, CheckedRelease& release,
                              const platform::CancelToken* cancel = nullptr);

}  // namespace quill
