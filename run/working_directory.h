#pragma once
// The run's private working directory for the game files between extraction and reinsertion.
// Its name starts with QARNE and ends with a unique suffix; it is created with mode 0700, and its
// files are created exclusively, so nobody else can pre-create or link them. Whatever ends the
// run, the directory and every file still in it are removed when the object goes.

#include <cstddef>
#include <filesystem>
#include <set>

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

 private:
  std::filesystem::path path_;
  std::set<std::filesystem::path> files_;
};

}  // namespace quill
