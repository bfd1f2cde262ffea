#pragma once
// For the file layer only: what the system's open of a path gave, before File takes it over.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/file.h"

namespace quill::platform {

// The system's handle of the opened file (File's NativeHandle: a descriptor on POSIX, a HANDLE on
// Windows), or the errno of the failure and, when the path names something the open does not
// accept, the reason that says what it is.
struct OpenAttempt {
  static constexpr std::intptr_t kFailed = -1;

  std::intptr_t handle = kFailed;
  int error = 0;
  std::string refusal;

  static OpenAttempt success(std::intptr_t opened) { return OpenAttempt{opened, 0, {}}; }
  static OpenAttempt failure(int error, std::string refusal = {}) {
    return OpenAttempt{kFailed, error, std::move(refusal)};
  }
};

// The system's open (posix/file.cpp, win32/file.cpp): it never waits, and judges what it opened
// through the handle, keeping only what `accept` allows.
OpenAttempt openOnSystem(const std::filesystem::path& path, OpenMode mode, Accept accept);

}  // namespace quill::platform
