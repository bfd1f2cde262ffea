#pragma once

#include <memory>

#include "run/patch_job.h"
#include "run/run_result.h"

namespace quill {

// The worker's procedure: checks, alters and rebuilds the image, reporting through the job's view.
// Ends with exactly one message and the idle controls, whatever happens, and gives how it ended.
// Never throws.
RunResult PatchRun(std::unique_ptr<PatchJob> job);

}  // namespace quill
