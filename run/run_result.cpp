/*
 * Turns a finished run's RunResult into the text and caption the front end shows. errorText
 * chooses the text for each failure kind. runMessage adds the notes that hold across kinds: the
 * kept unpatched image on success, and the swapped-arguments hint and the partly-patched warning
 * on failure. A completed run gets no caption; a failed one gets kErrorCaption.
 */
#include "run/run_result.h"
#include "platform/path_text.h"

namespace quill {
namespace {

// Appended after any failure once the image has been written, so that every kind, Cancelled
// included, warns about a partly patched image.
const std::string kPartlyPatchedWarning =
    "\n\nThe image may now be partly patched. Restore it from your copy before you try again.";

std::string errorText(const RunResult& result) {
  switch (result.kind) {
    case RunResultKind::ReleaseCheckFailed:
      // With no failed check the text is empty. looksPatched then adds kLooksPatchedText on a line
      // of its own.
      return std::string(result.failedCheck ? releaseCheckMessage(*result.failedCheck) : "") +
             (result.looksPatched ? std::string("\n") + kLooksPatchedText : "");
    case RunResultKind::CannotOpenImage:
    case RunResultKind::CannotOpenPatch: {
      std::string text = result.kind == RunResultKind::CannotOpenImage ? kCannotOpenImageMessage : kCannotOpenPatchMessage;
      // The line naming the file and the system's reason is added only when a path is known.
      if (!result.path.empty()) text += "\n" + fileReasonLine(result.path, result.reason);
      return text;
    }
    case RunResultKind::PatchDamaged:
      return "The patch file '" + platform::pathText(result.path) + "' is damaged: " + result.detail + " (at byte " +
             std::to_string(result.patchOffset.value_or(0)) + ").";
    case RunResultKind::FileError:
      return "Cannot " + result.operation + " '" + platform::pathText(result.path) + "': " + result.reason + ".";
    case RunResultKind::FilesDoNotFit: return "The patched game files do not fit on the disc: " + result.detail;
    case RunResultKind::BadFileTable: return "The game's file table is damaged: " + result.detail;
    case RunResultKind::ImageInUse: return kImageInUseMessage;
    case RunResultKind::NoRoomForCopy:
    case RunResultKind::Refused: return result.detail;
    // This text alone says whether the image is unchanged. When it was written, runMessage adds
    // the warning, giving "Cancelled." followed by the restore advice.
    case RunResultKind::Cancelled: return result.imageWritten ? "Cancelled." : "Cancelled. The image is unchanged.";
    case RunResultKind::InternalError: return result.detail;
    case RunResultKind::Completed: break;
  }
  return "";
}

}  // namespace

// Gives the user's text for a failed release check, and an empty string for Completed.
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

// For example "'disc.bin': Permission denied." (the reason as given, with the quotes and full stop
// added here).
std::string fileReasonLine(const std::filesystem::path& path, const std::string& reason) {
  return "'" + platform::pathText(path) + "': " + reason + ".";
}

RunMessage runMessage(const RunResult& result) {
  if (result.completed()) {
    std::string text = kCompletedMessage;
    // The cue sheet is named only when an unpatched image was kept, within that same sentence.
    if (!result.keptImage.empty()) {
      text += "\nThe unpatched image is kept as '" + platform::pathText(result.keptImage) + "'";
      if (!result.keptSheet.empty()) text += ", with its cue sheet '" + platform::pathText(result.keptSheet) + "'";
      text += ".";
    }
    return {std::move(text), std::nullopt};
  }
  std::string text = errorText(result);
  // Each note is appended on its own line after the kind's text.
  if (result.looksSwapped) text += "\nThe image and the patch file seem to be given the wrong way round.";
  if (result.imageWritten) text += kPartlyPatchedWarning;
  return {std::move(text), kErrorCaption};
}

}  // namespace quill
