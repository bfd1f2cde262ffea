/*
 * Names the four files that chdman writes into the run's private folder, fixed when the folder is
 * made.
 */
#include "run/source/chd_folder.h"

namespace quill {

ChdFolder::ChdFolder()
    : RunFolder(RunFolderKind::Chd),
      sheet_(fileFor("disc.cue")),
      image_(fileFor("disc.bin")),
      checkSheet_(fileFor("check.cue")),
      checkImage_(fileFor("check.bin")) {}

}  // namespace quill
