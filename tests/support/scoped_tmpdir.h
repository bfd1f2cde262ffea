#pragma once
// Points TMPDIR at a folder for one scope, so a test can see what a run leaves in its temp folder.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace quill::test {

class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    std::filesystem::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1); else ::unsetenv("TMPDIR");
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> saved_;
};

inline bool isEmptyFolder(const std::filesystem::path& folder) {
  return std::filesystem::is_empty(folder);
}

}  // namespace quill::test
