#pragma once

namespace quill {

// What a stage returns: done, or the release check that failed.
enum class RunOutcome { Completed, BadSector22, BadSectors916, BadExecutable };

// The message of a failed release check, shown under "Error".
const char* releaseCheckMessage(RunOutcome outcome);

}  // namespace quill
