/*
 * Turns a RunResult into the one message a front end shows when a run ends. runMessage gives the
 * completed text, or builds the error text with errorText and then adds notes that apply to any
 * kind: files that seem swapped, and either where prepared data waits or a warning that the image
 * may be partly patched. errorText reads only the fields that each kind fills. outOfRoomAdvice
 * tells a full temporary folder apart from a full image filesystem by the failing path.
 * fileErrorResult copies a FileError's parts into a result.
 */
#include "run/outcome/run_result.h"
#include "platform/file_error.h"
#include "platform/folders.h"
#include "platform/path_text.h"

namespace quill {
namespace {

// runMessage adds this only when the image was written and no prepared data lets a next run finish
// the work. It is never added to PatchedUnconfirmed, whose own text already says the image is
// patched.
const std::string kPartlyPatchedWarning =
    "\n\nThe image may now be partly patched. Restore it from your copy before you try again.";

// What to do when a filesystem filled up before the image was written.
std::string outOfRoomAdvice(const std::filesystem::path& path) {
  const std::string temporary = platform::pathText(platform::temporaryFolder());
  // rfind from position 0 is a prefix test. It matches only when the path's text begins with the
  // temporary folder's text, e.g. '/tmp/q/0001.bin' under '/tmp'.
  if (platform::pathText(path).rfind(temporary, 0) == 0) {
    return "\nThe image is unchanged. The temporary folder '" + temporary +
           "' has no room for the game files: point TMPDIR (on Windows, TEMP) to a folder on a disk with about "
           "400 MB free, and try again.";
  }
  // Any other full filesystem is taken to be the one beside the image, where the working copy
  // would go.
  return "\nThe image is unchanged. There is no room for a working copy beside it: patch it in place instead, "
         "after keeping a copy of it elsewhere.";
}

std::string errorText(const RunResult& result) {
  switch (result.kind) {
    case RunResultKind::ReleaseCheckFailed:
      // Up to three parts, each left out when its field is empty: the failed check's message, the
      // already-patched note, and the partly-patched sentence. A result with no failedCheck gives
      // no first part.
      return (result.failedCheck ? releaseCheckMessage(*result.failedCheck) : "") +
             (result.looksPatched ? std::string("\n") + kLooksPatchedText : "") +
             (result.partlyPatched.empty() ? "" : "\n" + result.partlyPatched);
    case RunResultKind::CannotOpenImage:
    case RunResultKind::CannotOpenPatch: {
      const InputFile file = result.kind == RunResultKind::CannotOpenImage ? InputFile::Image : InputFile::Patch;
      // Without a path the short fixed sentence is used; with one, the path and the system's
      // reason follow on a second line.
      return result.path.empty() ? cannotOpenMessage(file) : cannotOpenText(file, result.path, result.reason);
    }
    case RunResultKind::PatchDamaged:
      return "The patch file '" + platform::pathText(result.path) + "' is damaged: " + result.detail + " (at byte " +
             std::to_string(result.patchOffset.value_or(0)) + ").";
    case RunResultKind::FileError: {
      std::string text = "Cannot " + result.operation + " '" + platform::pathText(result.path) + "': " + result.reason + ".";
      // The advice opens with "The image is unchanged", so it is added only while nothing was
      // written.
      if (result.outOfRoom() && !result.imageWritten) text += outOfRoomAdvice(result.path);
      return text;
    }
    case RunResultKind::FilesDoNotFit: return "The patched game files do not fit on the disc: " + result.detail;
    case RunResultKind::BadFileTable: return kBadFileTableText + result.detail;
    case RunResultKind::ImageInUse: return kImageInUseMessage;
    case RunResultKind::NoRoomForCopy:
    case RunResultKind::Refused: return result.detail;
    case RunResultKind::PatchedUnconfirmed:
      return "The image is patched, but the run could not confirm that it is safely on the disk: " + result.detail +
             " Check it with verify before you use it.";
    case RunResultKind::Cancelled: return result.imageWritten ? "Cancelled." : "Cancelled. The image is unchanged.";
    case RunResultKind::InternalError: return result.detail;
    // Completed has no error text. runMessage handles it before calling here, and the return below
    // also covers any value outside the enum.
    case RunResultKind::Completed: break;
  }
  return "";
}

}  // namespace

RunResult fileErrorResult(const platform::FileError& error) {
  // Only the FileError kind and its fields are set. imageWritten stays false, so a caller whose
  // run had already written must set it.
  return RunResult{.kind = RunResultKind::FileError,
                   .operation = error.operation(),
                   .path = error.path(),
                   .reason = error.reason(),
                   .error = error.systemCode()};
}

RunMessage runMessage(const RunResult& result) {
  if (result.completed()) {
    std::string text = kCompletedMessage;
    // finishedRun is set when this run completed an interrupted in-place run. Its text is followed
    // by the sentence saying the image is now patched.
    if (!result.finishedRun.empty()) {
      text += "\n" + result.finishedRun + " That run is now finished from what it had prepared: the image is patched.";
    }
    if (!result.keptImage.empty()) {
      text += "\nThe unpatched image is kept as '" + platform::pathText(result.keptImage) + "'";
      if (!result.keptSheet.empty()) text += ", with its cue sheet '" + platform::pathText(result.keptSheet) + "'";
      text += ".";
    }
    return {std::move(text), std::nullopt};
  }
  std::string text = errorText(result);
  if (result.looksSwapped) text += "\nThe image and the patch file seem to be given the wrong way round.";
  // Prepared data takes precedence over the generic warning. Because the next run can finish from
  // it, the user is told to patch again rather than restore.
  if (!result.preparedData.empty()) {
    text += "\n\nThe image is now partly patched. Patch it again: the next run on this image finishes this one from "
            "what it prepared in '" +
            platform::pathText(result.preparedData) + "'. Leave that folder where it is.";
  } else if (result.imageWritten && result.kind != RunResultKind::PatchedUnconfirmed) {
    text += kPartlyPatchedWarning;
  }
  // A failure always carries the Error caption. A completed message carries none, so the front end
  // uses its title.
  return {std::move(text), kErrorCaption};
}

}  // namespace quill
