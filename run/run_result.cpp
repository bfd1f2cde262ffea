#include "run/run_result.h"

namespace quill {
namespace {

const std::string kPartlyPatchedWarning =
    "\n\nThe image may now be partly patched. Restore it from your copy before you try again.";

std::string errorText(const RunResult& result) {
  switch (result.kind) {
    case RunResultKind::ReleaseCheckFailed: return releaseCheckMessage(result.failedCheck);
    case RunResultKind::CannotOpenImage: return kCannotOpenImageMessage;
    case RunResultKind::CannotOpenPatch: return kCannotOpenPatchMessage;
    case RunResultKind::PatchDamaged:
      return "The patch file '" + result.path.string() + "' is damaged: " + result.detail + " (at byte " +
             std::to_string(result.patchOffset.value_or(0)) + ").";
    case RunResultKind::FileError:
      return "Cannot " + result.operation + " '" + result.path.string() + "': " + result.reason + ".";
    case RunResultKind::FilesDoNotFit: return "The patched game files do not fit on the disc: " + result.detail;
    case RunResultKind::BadFileTable: return "The game's file table is damaged: " + result.detail;
    case RunResultKind::ImageInUse: return kImageInUseMessage;
    case RunResultKind::NoRoomForCopy:
    case RunResultKind::Refused: return result.detail;
    case RunResultKind::Cancelled: return result.imageWritten ? "Cancelled." : "Cancelled. The image is unchanged.";
    case RunResultKind::InternalError: return result.detail;
    case RunResultKind::Completed: break;
  }
  return "";
}

}  // namespace

const char* releaseCheckMessage(RunOutcome failedCheck) {
  switch (failedCheck) {
    case RunOutcome::BadSector22:
      return "Cannot patch this version of the game:\nincorrect CRC32 on sector 22.";
    // The sectors 916..948 check has always been reported as sector 23; users know it by that text.
    case RunOutcome::BadSectors916:
      return "Cannot patch this version of the game:\nincorrect CRC32 on sector 23.";
    case RunOutcome::BadExecutable:
      return "Cannot patch this version of the game:\nincorrect CRC32 on file BOOTPRG.EXE.";
    case RunOutcome::Completed:
      break;
  }
  return "";
}

RunMessage runMessage(const RunResult& result) {
  if (result.completed()) return {kCompletedMessage, std::nullopt};
  std::string text = errorText(result);
  if (result.imageWritten) text += kPartlyPatchedWarning;
  return {std::move(text), kErrorCaption};
}

}  // namespace quill
