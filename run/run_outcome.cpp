#include "run/run_outcome.h"

namespace quill {

const char* releaseCheckMessage(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::BadSector22:
      return "Cannot patch this version of the game:\nincorrect CRC32 on sector 22.";
    // The sectors 916..948 check has always been reported as sector 23; users know it by that text.
    case RunOutcome::BadSectors916:
      return "Cannot patch this version of the game:\nincorrect CRC32 on sector 23.";
    case RunOutcome::BadExecutable:
      return "Cannot patch this version of the game:\nincorrect CRC32 on file BOOTPRG.EXE.";
    case RunOutcome::Completed:
      break;
  }
  return "";
}

}  // namespace quill
