#pragma once
// Everything a run can check before its first write, so that a wrong image or a damaged patch
// leaves the image as it was: the three release checks in their order, then the game's file table
// and the structure of the patch as far as it can be judged without the game files' contents.
// What the checks read is handed on to the stages, which read none of it again.

#include <vector>

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "platform/cancel_token.h"
#include "run/disc/game_file_table.h"
#include "run/checks/release_checks.h"
#include "run/outcome/run_outcome.h"

namespace quill {

struct CheckedRelease {
  RootDirectoryData rootDirectory{};     // sector 22's user data, as read
  std::vector<std::uint8_t> executable;  // BOOTPRG.EXE as read, kExecutableSize bytes
  std::vector<std::uint8_t> patchedExecutable;  // its final bytes, kExecutableSize of them
  GameFileTable fileTable;               // as read from sector 23 on
  ReadmeRecord readmeRecord{};
  // README.PDF's unpacked length. Its block was unpacked once, a piece at a time, to know it is
  // sound; the stage unpacks it again straight into its sectors, never holding it whole.
  std::uint64_t readmeLength = 0;
};

// Returns the first failed release check (with at least the root directory read into `release`),
// or nothing, with `release` filled in: every check of checkImage, then the patch (the
// executable's entry applied, every other entry's structure, the README's block unpacked a piece at
// a time and dropped). Reads only. A damaged patch throws PatchDamagedError; a file table that no release holds, an image cut short
// and a patch that would change nothing throw RunError.
FailedCheck checkBeforeWriting(ImageFile& image, const PatchData& patch, CheckedRelease& release,
                               const platform::CancelToken* cancel = nullptr);

}  // namespace quill
