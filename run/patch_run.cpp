#include "run/patch_run.h"

#include <optional>
#include <string>

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "patch/patch_error.h"
#include "platform/file_error.h"
#include "run/boot_sectors.h"
#include "run/game_files.h"
#include "run/preflight.h"
#include "run/run_error.h"

namespace quill {
namespace {

const std::string kErrorCaption = "Error";
const std::string kPartlyPatchedWarning =
    "\n\nThe image may now be partly patched. Restore it from your copy before you try again.";

// The single message that ends a run.
struct FinalMessage {
  std::string text;
  std::optional<std::string> caption;
};

FinalMessage errorMessage(std::string text, const std::optional<ImageFile>& image) {
  if (image && image->hasWritten()) text += kPartlyPatchedWarning;
  return {std::move(text), kErrorCaption};
}

// Steps 3 to 9: everything that can fail. Never throws; gives the message to show.
FinalMessage runStages(const PatchJob& job, RunView& view, std::optional<ImageFile>& image) {
  try {
    try {
      image.emplace(job.imagePath);
    } catch (const platform::FileError&) {
      return {"Cannot find or open original Iso.", kErrorCaption};
    }
    std::optional<PatchData> patch = loadPatchData(job.patchPath);
    if (!patch) return {"Cannot find or open patch file.", kErrorCaption};

    // All three release checks and the patch's structure come before the first write.
    RunOutcome outcome = checkBeforeWriting(*image, *patch);
    if (outcome == RunOutcome::Completed) outcome = alterBootSectors(*image, *patch);
    if (outcome == RunOutcome::Completed) {
      view.setStatusText("Patching game files");
      outcome = patchGameFiles(*image, *patch, view);
    }
    // Closing is where a delayed write error would surface: close before reporting success.
    image->close();
    if (outcome != RunOutcome::Completed) return {releaseCheckMessage(outcome), kErrorCaption};
    view.setStatusText("Operation complete");
    return {"Operation complete.", std::nullopt};
  } catch (const platform::FileError& error) {
    return errorMessage(error.what(), image);
  } catch (const PatchDamagedError& error) {
    return errorMessage("The patch file '" + job.patchPath.string() + "' is damaged: " +
                            error.detail() + " (at byte " + std::to_string(error.offset()) + ").",
                        image);
  } catch (const RunError& error) {
    return errorMessage(error.what(), image);
  } catch (const std::bad_alloc&) {
    return errorMessage("Not enough memory to patch the image.", image);
  } catch (const std::exception& error) {
    return errorMessage(std::string("The patch could not be applied: ") + error.what(), image);
  }
}

// A view operation at the end of the run must not stop the remaining steps.
template <typename Operation>
void attempt(Operation&& operation) {
  try {
    operation();
  } catch (...) {
  }
}

}  // namespace

int PatchRun(std::unique_ptr<PatchJob> job) {
  RunView& view = *job->dialog;
  std::optional<ImageFile> image;
  FinalMessage message{"", std::nullopt};
  try {
    view.setStatusText("Altering boot sectors");
    view.setBusy(true);
    message = runStages(*job, view, image);
  } catch (...) {
    message = errorMessage("The run stopped unexpectedly.", image);
  }
  attempt([&] { view.showMessage(message.text, message.caption); });
  // Close (if a stage left it open), restore the controls, and only then clear the busy flag, so
  // the dialog cannot end while the run still acts on it.
  attempt([&] {
    if (image) image->close();
  });
  attempt([&] { view.restoreIdleControls(); });
  attempt([&] { view.setBusy(false); });
  return 0;
}

}  // namespace quill
