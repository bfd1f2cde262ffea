#include "platform/file_error.h"

#include <cerrno>

#include "platform/path_text.h"
#ifdef _WIN32
#include "platform/win32/system_error.h"
#endif

namespace quill::platform {

FileError::FileError(std::string operation, std::filesystem::path path, std::string reason)
    : std::runtime_error("Cannot " + operation + " '" + pathText(path) + "': " + reason + "."),
      operation_(std::move(operation)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

FileError::FileError(std::string operation, std::filesystem::path path, int errorNumber, std::string reason)
    : FileError(std::move(operation), std::move(path), std::move(reason)) {
  code_ = std::error_code(errorNumber, std::generic_category());
}

FileError::FileError(std::string operation, std::filesystem::path path, int errorNumber)
    : FileError(std::move(operation), std::move(path), errorNumber, std::generic_category().message(errorNumber)) {}

FileError::FileError(std::string operation, std::filesystem::path path, std::error_code error)
    : FileError(std::move(operation), std::move(path), genericError(error).value()) {}

std::error_code genericError(const std::error_code& error) {
  if (!error || error.category() == std::generic_category()) return error;
  if (error.category() == std::system_category()) {
#ifdef _WIN32
    return std::error_code(win32::errnoFor(static_cast<unsigned long>(error.value())), std::generic_category());
#else
    return std::error_code(error.value(), std::generic_category());
#endif
  }
  // A category of its own: the condition it stands for, when that is an errno value.
  const std::error_condition condition = error.default_error_condition();
  if (condition.category() == std::generic_category()) return std::error_code(condition.value(), std::generic_category());
  return std::error_code(EIO, std::generic_category());
}

}  // namespace quill::platform
