#include "platform/file_error.h"

#include <system_error>

#include "platform/path_text.h"

namespace quill::platform {

FileError::FileError(std::string operation, std::filesystem::path path, std::string reason)
    : std::runtime_error("Cannot " + operation + " '" + pathText(path) + "': " + reason + "."),
      operation_(std::move(operation)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

FileError::FileError(std::string operation, std::filesystem::path path, int errorNumber)
    : FileError(std::move(operation), std::move(path), std::generic_category().message(errorNumber)) {}

}  // namespace quill::platform
