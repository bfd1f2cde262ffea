#pragma once
// The in-place run's private folder (a RunFolder), for what it prepares before it writes the
// image. A record inside names the journal its data belongs to, so that any later run, whatever
// state folder it uses, can tell a folder a journal needs from a leftover. Whatever ends the run,
// the folder and every file in it are removed when the object goes, unless it was kept for a
// journal (an in-place run that stopped after its first write of the image: the next run finishes
// from it).

#include <filesystem>

#include "run/in_place/run_folder.h"

namespace quill {

class InPlaceFolder : public RunFolder {
 public:
  // Makes the folder and takes its lock; throws platform::FileError.
  InPlaceFolder() : RunFolder(RunFolderKind::InPlace) {}

  // Writes, and puts on the disk, the record that names the journal this folder's data belongs
  // to: done before the journal itself is written.
  using RunFolder::recordJournal;

  // While set, the folder and its files outlive the object: a journal needs them.
  void keepForJournal(bool kept) { keep(kept); }
};

}  // namespace quill
