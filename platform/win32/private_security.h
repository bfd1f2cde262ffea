#pragma once
// A security descriptor whose DACL lets the current user alone in, for a private folder or file.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/win32/owned_handle.h"

namespace quill::platform::win32 {

class PrivateSecurity {
 public:
  // Throws FileError naming `forPath` when the user's identity cannot be read.
  explicit PrivateSecurity(const std::filesystem::path& forPath);
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::unique_ptr<void, LocalFreer> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

// A name suffix that differs from call to call and from process to process.
std::wstring uniqueSuffix();

}  // namespace quill::platform::win32
