#pragma once

#include "platform/cancel_token.h"
#include "run/outcome/patch_job.h"
#include "run/outcome/run_result.h"
#include "run/outcome/run_view.h"

namespace quill {

// The run: checks, alters and rebuilds the image named by the job, sending its status texts and
// progress to `view`, and stops in good order between pieces of work once `cancel` is requested.
// Gives how it ended; every file of the run is closed, and its working copy or folder removed, by
// then. The front end shows the ending (runMessage) and restores its own state. Never throws.
RunResult PatchRun(const PatchJob& job, RunView& view, const platform::CancelToken& cancel);

}  // namespace quill
