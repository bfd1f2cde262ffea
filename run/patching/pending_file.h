#pragma once
// A file that the translator's tools write for the user (an extracted game file, a patch), built
// under a hidden temporary name in its folder and renamed over its own name only when whole. The
// temporary file is created exclusively and locked while it is written, so that a later run can
// tell the leftover of a killed run (unlocked) from a file another run is writing. The rename
// replaces whatever entry has the name (a file, a symbolic link) and never writes through a link.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/leftover_files.h"

namespace quill {

class PendingFile {
 public:
  // Creates the temporary file in `target`'s folder, its name made of `prefix` and a unique
  // suffix, readable and writable by its owner alone until it is committed. Throws FileError.
  PendingFile(std::filesystem::path target, const std::string& prefix);
  // Removes the temporary file unless it has taken the target's name.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  platform::File& file() { return file_; }
  const std::filesystem::path& path() const { return file_.path(); }

  // Gives the file the permissions of a new file, renames it over the target and closes it.
  // Puts nothing on the disk: the caller syncs the data and the folder as its promises need.
  void commit();

  // The folder a target lives in ("." for a bare name).
  static std::filesystem::path folderOf(const std::filesystem::path& target);

  // Removes the files in `folder` whose names start with `prefix` and that no run holds:
  // leftovers of runs that were killed. Names of another user's are passed over (see
  // removeUnlockedLeftovers).
  static platform::LeftoverSweep removeLeftovers(const std::filesystem::path& folder, const std::string& prefix);

 private:
  std::filesystem::path target_;
  platform::File file_;
  bool committed_ = false;
};

}  // namespace quill
