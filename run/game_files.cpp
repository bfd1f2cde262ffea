#include "run/game_files.h"

namespace quill {

RunOutcome patchGameFiles(ImageFile&, const PatchData&, RunView&) { return RunOutcome::Completed; }

}  // namespace quill
