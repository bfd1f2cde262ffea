#pragma once
// A patch run on a CHD image. chdman writes the CD out into a private folder (a cue sheet and a
// raw image); the run's stages patch that raw image directly, since it is already a copy; chdman
// compresses the result into a working copy beside the CHD, with the CHD's own codecs and hunk
// size; that copy's CD is written out again and compared byte for byte with the patched image;
// only then is it renamed over the CHD. Until that rename the CHD is only read: a cancel, a kill,
// a full disk or a failing chdman leave it as it was, and nothing behind (a killed run's private
// folder and working copy are removed by the next CHD run).

#include <functional>

#include "platform/cancel_token.h"
#include "run/outcome/patch_job.h"
#include "run/outcome/run_result.h"
#include "run/outcome/run_view.h"

namespace quill {

// Runs the stages on the raw image that a job names (its imagePath a cue sheet), in place.
using RawImageStages = std::function<RunResult(const PatchJob& job)>;

// The CHD run for `job` (imagePath a .chd). Throws what the run's stages throw (RunError,
// FileError, ChdmanError); a result that is not Completed from `stages` is returned as it is.
RunResult patchChdImage(const PatchJob& job, RunView& view, const platform::CancelToken& cancel,
                        const RawImageStages& stages);

}  // namespace quill
