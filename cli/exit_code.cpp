/*
 * Maps a run's ending to an exit code; anything not completed or cancelled fails.
 */
#include "cli/exit_code.h"

namespace quill::cli {

int exitCodeFor(RunResultKind kind) {
  switch (kind) {
    case RunResultKind::Completed: return kExitSuccess;
    case RunResultKind::Cancelled: return kExitCancelled;
    default: return kExitFailure;
  }
}

}  // namespace quill::cli
