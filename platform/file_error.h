#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quill::platform {

// A failed file or folder operation: what was attempted, on which path, and the system's reason.
class FileError : public std::runtime_error {
 public:
  FileError(std::string operation, std::filesystem::path path, std::string reason);
  FileError(std::string operation, std::filesystem::path path, int errorNumber);

  const std::string& operation() const { return operation_; }
  const std::filesystem::path& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string operation_;
  std::filesystem::path path_;
  std::string reason_;
};

}  // namespace quill::platform
