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

RunResult ended(RunResultKind kind) { return RunResult{.kind = kind}; }

RunResult internalError(std::string detail) {
  return RunResult{.kind = RunResultKind::InternalError, .detail = std::move(detail)};
}

// Opens both files, checks everything that can be checked, then runs the two stages. Every
// failure becomes the result; nothing is thrown.
RunResult runStages(const PatchJob& job, RunView& view, std::optional<ImageFile>& image) {
  try {
    try {
      image.emplace(job.imagePath);
    } catch (const platform::FileError&) {
      return ended(RunResultKind::CannotOpenImage);
    }
    std::optional<PatchData> patch = loadPatchData(job.patchPath);
    if (!patch) return ended(RunResultKind::CannotOpenPatch);

    // All three release checks and the patch's structure come before the first write.
    CheckedRelease release;
    if (RunOutcome outcome = checkBeforeWriting(*image, *patch, release); outcome != RunOutcome::Completed) {
      return RunResult{.kind = RunResultKind::ReleaseCheckFailed, .failedCheck = outcome};
    }
    alterBootSectors(*image, release);
    view.setStatusText("Patching game files");
    patchGameFiles(*image, *patch, release, view);
    // Closing is where a delayed write error would surface: close before reporting success.
    image->close();
    view.setStatusText("Operation complete");
    return ended(RunResultKind::Completed);
  } catch (const platform::FileError& error) {
    return RunResult{.kind = RunResultKind::FileError,
                     .operation = error.operation(),
                     .path = error.path(),
                     .reason = error.reason()};
  } catch (const PatchDamagedError& error) {
    return RunResult{.kind = RunResultKind::PatchDamaged,
                     .path = job.patchPath,
                     .detail = error.detail(),
                     .patchOffset = error.offset()};
  } catch (const RunError& error) {
    return RunResult{.kind = error.kind(), .detail = error.what()};
  } catch (const std::bad_alloc&) {
    return internalError("Not enough memory to patch the image.");
  } catch (const std::exception& error) {
    return internalError(std::string("The patch could not be applied: ") + error.what());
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

RunResult PatchRun(std::unique_ptr<PatchJob> job) {
  RunView& view = *job->dialog;
  std::optional<ImageFile> image;
  RunResult result;
  try {
    view.setStatusText("Altering boot sectors");
    view.setBusy(true);
    result = runStages(*job, view, image);
  } catch (...) {
    result = internalError("The run stopped unexpectedly.");
  }
  result.imageWritten = image && image->hasWritten();
  const RunMessage message = runMessage(result);
  attempt([&] { view.showMessage(message.text, message.caption); });
  // Close (if a stage left it open), restore the controls, and only then clear the busy flag, so
  // the dialog cannot end while the run still acts on it.
  attempt([&] {
    if (image) image->close();
  });
  attempt([&] { view.restoreIdleControls(); });
  attempt([&] { view.setBusy(false); });
  return result;
}

}  // namespace quill
