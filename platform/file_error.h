#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quill::platform {

// A failed file or folder operation: what was attempted, on which path, the system's error (an
// errno value in the generic category on every system; Windows errors are mapped to theirs in
// win32/) where there is one, and the reason the message gives.
class FileError : public std::runtime_error {
 public:
  // The system's error; the reason is its text.
  FileError(std::string operation, std::filesystem::path path, int errorNumber);
  // The system's error, with a reason of our own that says more ("is a FIFO, not a file").
  FileError(std::string operation, std::filesystem::path path, int errorNumber, std::string reason);
  // An error of the standard library's filesystem calls, in the generic category like the others.
  FileError(std::string operation, std::filesystem::path path, std::error_code error);
  // A failure the program found itself ("the file ended early"): no system error.
  FileError(std::string operation, std::filesystem::path path, std::string reason);

  const std::string& operation() const { return operation_; }
  const std::filesystem::path& path() const { return path_; }
  // Empty for a failure the program found itself.
  const std::error_code& code() const { return code_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string operation_;
  std::filesystem::path path_;
  std::error_code code_;
  std::string reason_;
};

// The error as an errno value in the generic category, whatever category the system gave it in.
std::error_code genericError(const std::error_code& error);

}  // namespace quill::platform
