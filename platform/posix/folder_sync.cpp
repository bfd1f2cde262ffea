#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/file_error.h"
#include "platform/folders.h"

namespace quill::platform {

void syncFilesIn(const std::filesystem::path& folder) {
  if (auto fault = injectedFault(FileOperation::Sync, folder)) throw FileError("write to", folder, *fault);
#ifdef __linux__
  // One wait for the whole filesystem instead of one journal commit for each of a thousand files.
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) throw FileError("open", folder, errno);
  const int result = ::syncfs(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (result != 0) throw FileError("write to", folder, error);
#else
  for (const auto& path : filesStartingWith(folder, "")) {
    const auto name = path.filename();
    if (name == "." || name == "..") continue;
    File(path, OpenMode::ReadWriteExisting).syncData();
  }
  syncFolder(folder);
#endif
}

}  // namespace quill::platform
