#pragma once

#include <windows.h>

#include <memory>

namespace quill::platform::win32 {

// A handle closed when its owner goes; an empty or invalid one is left alone.
struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Memory the system allocated with LocalAlloc (security descriptors, SDDL texts), freed when its
// owner goes.
struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

}  // namespace quill::platform::win32
