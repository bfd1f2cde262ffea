#pragma once

#include <optional>

namespace quill {

// What a stage of the run gives: it completed, or the release check that failed.
enum class RunOutcome { Completed, BadSector22, BadSectors916, BadExecutable };

// What a release check gives: nothing when the image passed it, or the failure that names it
// (BadSector22, BadSectors916 or BadExecutable; never Completed, which only a stage returns).
using FailedCheck = std::optional<RunOutcome>;

}  // namespace quill
