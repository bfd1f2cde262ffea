#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/file_error.h"
#include "platform/folders.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/system_error.h"

namespace quill::platform {

void syncFilesIn(const std::filesystem::path& folder) {
  if (auto fault = injectedFault(FileOperation::Sync, folder)) throw FileError("write to", folder, *fault);
  // Windows flushes one file at a time; the folder's entries are written through. One operation,
  // as on Linux: the folder's own fault above stands for all of it.
  for (const auto& path : filesStartingWith(folder, "")) {
    const auto name = path.filename();
    if (name == "." || name == "..") continue;
    const win32::OwnedHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE || !::FlushFileBuffers(file.get())) {
      throw FileError("write to", path, win32::lastErrno());
    }
  }
}

}  // namespace quill::platform
