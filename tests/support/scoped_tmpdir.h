#pragma once
// Points the temporary folder (TMPDIR; TMP on Windows) at a folder for one scope, so a test can see
// what a run leaves in its temp folder.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace quill::test {

#ifdef _WIN32
inline constexpr const char* kTemporaryFolderVariable = "TMP";
inline void setEnvironment(const char* name, const std::string& value) { ::_putenv_s(name, value.c_str()); }
inline void unsetEnvironment(const char* name) { ::_putenv_s(name, ""); }
#else
inline constexpr const char* kTemporaryFolderVariable = "TMPDIR";
inline void setEnvironment(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
inline void unsetEnvironment(const char* name) { ::unsetenv(name); }
#endif

class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::filesystem::path& folder) {
    if (const char* old = std::getenv(kTemporaryFolderVariable)) saved_ = old;
    std::filesystem::create_directories(folder);
    setEnvironment(kTemporaryFolderVariable, folder.string());
  }
  ~ScopedTmpdir() {
    if (saved_) setEnvironment(kTemporaryFolderVariable, *saved_); else unsetEnvironment(kTemporaryFolderVariable);
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Sets one environment variable for a scope (PATH, a stand-in's mode), and puts it back after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setEnvironment(name, value);
  }
  ~ScopedEnvironment() {
    if (saved_) setEnvironment(name_, *saved_); else unsetEnvironment(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

inline bool isEmptyFolder(const std::filesystem::path& folder) {
  return std::filesystem::is_empty(folder);
}

}  // namespace quill::test
