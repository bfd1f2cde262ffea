#pragma once
// The run's private working directory for what the in-place run prepares before it writes the
// image. Its name starts with QARNE and ends with a unique suffix; it is created with mode 0700,
// and its files are created exclusively, so nobody else can pre-create or link them. A lock file
// inside, locked while the run lives, tells the folder of a live run from the leftover of a killed
// one. Whatever ends the run, the directory and every file in it are removed when the object goes,
// unless it was kept for a journal (an in-place run that stopped after its first write of the
// image: the next run finishes from it).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "platform/file.h"

namespace quill {

class WorkingDirectory {
 public:
  WorkingDirectory();
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The path of game file i's temporary file, "%.4d.bin": 0001.bin, 1143.bin.
  std::filesystem::path gameFilePath(std::size_t index) const;

  // Records a file created in the directory, so that it is removed if the run ends early.
  void track(const std::filesystem::path& file) { files_.insert(file); }
  // Deletes a tracked file now; a failure throws platform::FileError.
  void remove(const std::filesystem::path& file);

  // While set, the folder and its files outlive the object: a journal needs them.
  void keepForJournal(bool keep) { keptForJournal_ = keep; }

  // Removes the folders that killed runs left in the temporary folder: unlocked, and needed by no
  // journal. Gives their paths.
  static std::vector<std::filesystem::path> removeLeftovers(const std::vector<std::filesystem::path>& neededByJournals);
  // Removes a folder of the run's making and every file in it, when no live run holds it. Gives
  // false when it is held.
  static bool removeFolder(const std::filesystem::path& folder);

 private:
  std::filesystem::path path_;
  std::optional<platform::File> lock_;
  std::set<std::filesystem::path> files_;
  bool keptForJournal_ = false;
};

}  // namespace quill
