#pragma once

#include <memory>

#include "run/patch_job.h"

namespace quill {

// The worker's procedure: checks, alters and rebuilds the image, reporting through the job's view.
// Ends with exactly one message and the idle controls, whatever happens; never throws. Returns 0.
int PatchRun(std::unique_ptr<PatchJob> job);

}  // namespace quill
