#include "run/working_directory.h"

#include <cstdio>

#include "platform/file.h"
#include "platform/folders.h"

namespace quill {

WorkingDirectory::WorkingDirectory()
    : path_(platform::createPrivateDirectory(platform::temporaryFolder(), "QARNE")) {}

WorkingDirectory::~WorkingDirectory() {
  for (const auto& file : files_) {
    try {
      platform::removeFile(file);
    } catch (...) {
      // Best effort on the way out; the run has already reported its failure.
    }
  }
  platform::removeDirectory(path_);
}

std::filesystem::path WorkingDirectory::gameFilePath(std::size_t index) const {
  char name[32];
  std::snprintf(name, sizeof name, "%.4zu.bin", index);
  return path_ / name;
}

void WorkingDirectory::remove(const std::filesystem::path& file) {
  platform::removeFile(file);
  files_.erase(file);
}

}  // namespace quill
