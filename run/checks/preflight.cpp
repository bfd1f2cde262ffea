#include "run/checks/preflight.h"

#include <string>

#include "patch/huffman_decoder.h"
#include "patch/patch_entry.h"
#include "patch/patch_error.h"
#include "patch/patch_layout.h"
#include "run/files/bounded_unpacking.h"
#include "run/files/game_file_placement.h"
#include "run/checks/image_checks.h"
#include "run/outcome/run_error.h"

namespace quill {
namespace {

// Everything the run will take from the patch, taken now: the executable's final bytes, every
// game file entry's structure as far as it can be judged without the file, and the README whole,
// each within the room the disc has for it. Gives whether anything of the game would change.
bool preparePatch(const PatchData& patch, CheckedRelease& release, const platform::CancelToken* cancel) {
  if (patch.size() < kPatchFixedPartSize) {
    throw PatchDamagedError("the file is shorter than its fixed part of " +
                                std::to_string(kPatchFixedPartSize) + " bytes",
                            patch.size());
  }
  // Applied whole here, so a damaged executable entry stops the run before its first write.
  std::optional<std::vector<std::uint8_t>> patched = patchedExecutable(release.executable, patch, cancel);
  bool changes = patched.has_value();
  release.patchedExecutable = patched ? std::move(*patched) : release.executable;
  KnownGameFileLengths lengths{};
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    if (!isMovedGameFile(i)) continue;
    const auto oldSize = static_cast<std::uint64_t>(release.fileTable[i].size);
    if (!isPatchedGameFileSize(release.fileTable[i].size)) {
      lengths[i] = oldSize;
      continue;
    }
    const CheckedEntry entry = checkGameFileEntry(patch, i);
    changes = entry.mayChange || changes;
    if (!entry.mayChange) {
      lengths[i] = oldSize;
    } else if (entry.newSize) {
      lengths[i] = *entry.newSize;
    }
  }
  // Whole-file entries state their lengths: files that cannot all fit are refused now.
  refuseFilesSureNotToFit(release.fileTable, lengths);
  // Unpacking the README is the only way to know its block is sound: done here a piece at a time,
  // within the sectors the disc has after the game data, and dropped.
  release.readmeRecord = readmeRecord(patch);
  release.readmeLength = checkReadme(patch, release.readmeRecord, cancel);
  return changes;
}

}  // namespace

FailedCheck checkBeforeWriting(ImageFile& image, const PatchData& patch, CheckedRelease& release,
                               const platform::CancelToken* cancel) {
  ImageChecks checks = checkImage(image);
  release.rootDirectory = checks.rootDirectory;
  if (FailedCheck failed = checks.firstFailedCheck()) return failed;
  switch (checks.problem()) {
    case ImageProblem::BadFileTable: throw RunError(RunResultKind::BadFileTable, checks.problemDetail() + ".");
    case ImageProblem::CutShort:
      throw RunError(RunResultKind::Refused, checks.cutShortMessage(image.path()));
    case ImageProblem::InterruptedRun:
      throw RunError(RunResultKind::Refused, interruptedRunVerdict(*checks.interruptedRun));
    case ImageProblem::None:
    case ImageProblem::NotTheRelease: break;
  }
  release.executable = std::move(checks.executable);
  release.fileTable = checks.fileTable;
  if (!preparePatch(patch, release, cancel)) throw RunError(RunResultKind::Refused, kPatchChangesNothingText);
  return std::nullopt;
}

}  // namespace quill
