#pragma once

namespace quill {

// What the release checks give: the image is the expected release, or the check that failed.
enum class RunOutcome { Completed, BadSector22, BadSectors916, BadExecutable };

}  // namespace quill
