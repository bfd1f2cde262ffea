#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/file_error.h"
#include "platform/folders.h"

namespace quill::platform {

void syncFilesIn(const std::filesystem::path& folder) {
  if (auto fault = injectedFault(FileOperation::Sync, folder)) throw FileError("write to", folder, *fault);
  // Windows flushes one file at a time; the folder's entries are written through.
  for (const auto& path : filesStartingWith(folder, "")) {
    const auto name = path.filename();
    if (name == "." || name == "..") continue;
    File(path, OpenMode::ReadWriteExisting).syncData();
  }
}

}  // namespace quill::platform
