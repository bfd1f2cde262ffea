#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quill::platform {

// A failed file or folder operation: what was attempted, on which path, the system's error where
// there is one, and the reason the message gives. The error is kept twice: as the system gave it
// (systemCode: errno on POSIX, the Win32 code on Windows, in the system category) and as an errno
// value in the generic category (code), so that callers tell causes apart alike on every system.
class FileError : public std::runtime_error {
 public:
  // An errno value; the reason is its text.
  FileError(std::string operation, std::filesystem::path path, int errorNumber);
  // An errno value, with a reason of our own that says more ("is a FIFO, not a file").
  FileError(std::string operation, std::filesystem::path path, int errorNumber, std::string reason);
  // The system's own code, or an error of the standard library's filesystem calls; the reason is
  // its text (an errno value's text wherever the code has an errno counterpart, so that messages
  // read alike on every system, else the system's own text).
  FileError(std::string operation, std::filesystem::path path, std::error_code error);
  // A failure the program found itself ("the file ended early"): no system error.
  FileError(std::string operation, std::filesystem::path path, std::string reason);

  const std::string& operation() const { return operation_; }
  const std::filesystem::path& path() const { return path_; }
  // The cause as an errno value in the generic category; a Windows code without an errno
  // counterpart stays as the system gave it. Empty for a failure the program found itself.
  const std::error_code& code() const { return code_; }
  // The cause as the system gave it, with its category and number. An errno value that the
  // program raised itself (a fault of the tests, a write that wrote nothing) is in the system
  // category on POSIX and the generic one on Windows.
  const std::error_code& systemCode() const { return systemCode_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string operation_;
  std::filesystem::path path_;
  std::error_code code_;
  std::error_code systemCode_;
  std::string reason_;
};

// The error as an errno value in the generic category, whatever category the system gave it in; a
// Windows code without an errno counterpart, or an error of another category without one, as it is.
std::error_code genericError(const std::error_code& error);

// True when the error says that a filesystem is full or the user's quota on it is used up: ENOSPC
// or EDQUOT, and on Windows ERROR_DISK_FULL or ERROR_HANDLE_DISK_FULL.
bool isOutOfRoom(const std::error_code& error);

}  // namespace quill::platform
