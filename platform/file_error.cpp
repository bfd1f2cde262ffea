/*
 * Turns failed file operations into FileError messages and translates system error codes into
 * errno values in the generic category. Every constructor ends in the one taking a reason, which
 * builds the text "Cannot OPERATION 'PATH': REASON."; the errno and error_code constructors then
 * fill in code_ with the generic form and systemCode_ with the form the system gave. genericError
 * does the translation that the constructors, reasonOf and isOutOfRoom all rely on, so changing it
 * changes messages and out-of-room checks together.
 */
#include "platform/file_error.h"

#include <cerrno>

#include "platform/path_text.h"
#ifdef _WIN32
#include "platform/win32/system_error.h"
#endif

namespace quill::platform {
namespace {

// An errno value as the system would give it: errno is POSIX's own code, but never Windows'.
std::error_code systemCodeOfErrno(int errorNumber) {
#ifdef _WIN32
  // On Windows the system category holds Win32 codes, so an errno number put there would name a
  // different error; the generic category keeps its meaning.
  return {errorNumber, std::generic_category()};
#else
  // On POSIX the system category is errno itself.
  return {errorNumber, std::system_category()};
#endif
}

// The reason a message gives for an error: an errno value's text where there is one.
std::string reasonOf(const std::error_code& error) {
  const std::error_code generic = genericError(error);
  // Whenever the code has an errno counterpart, its errno text is used, so the same cause reads
  // the same on every system.
  if (generic.category() == std::generic_category()) return std::generic_category().message(generic.value());
#ifdef _WIN32
  // A Win32 code with no errno counterpart takes the system's own text.
  if (error.category() == std::system_category()) return win32::systemText(static_cast<unsigned long>(error.value()));
#endif
  return error.message();
}

}  // namespace

FileError::FileError(std::string operation, std::filesystem::path path, std::string reason)
    : std::runtime_error("Cannot " + operation + " '" + pathText(path) + "': " + reason + "."),
      operation_(std::move(operation)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

FileError::FileError(std::string operation, std::filesystem::path path, int errorNumber, std::string reason)
    : FileError(std::move(operation), std::move(path), std::move(reason)) {
  // Set after delegating, because the reason-only constructor leaves both codes empty.
  code_ = std::error_code(errorNumber, std::generic_category());
  systemCode_ = systemCodeOfErrno(errorNumber);
}

FileError::FileError(std::string operation, std::filesystem::path path, int errorNumber)
    : FileError(std::move(operation), std::move(path), errorNumber, std::generic_category().message(errorNumber)) {}

FileError::FileError(std::string operation, std::filesystem::path path, std::error_code error)
    : FileError(std::move(operation), std::move(path), reasonOf(error)) {
  // May stay outside the generic category when the code has no errno counterpart.
  code_ = genericError(error);
  systemCode_ = error;
}

std::error_code genericError(const std::error_code& error) {
  // An empty code, or one already generic, comes back unchanged.
  if (!error || error.category() == std::generic_category()) return error;
  if (error.category() == std::system_category()) {
#ifdef _WIN32
    const std::optional<int> counterpart = win32::errnoCounterpart(static_cast<unsigned long>(error.value()));
    return counterpart ? std::error_code(*counterpart, std::generic_category()) : error;
#else
    // On POSIX a system-category value is already an errno number, so only the category changes.
    return std::error_code(error.value(), std::generic_category());
#endif
  }
  // A category of its own: the condition it stands for, when that is an errno value.
  const std::error_condition condition = error.default_error_condition();
  // For example, a category whose default condition maps into the generic category yields that
  // errno value.
  if (condition.category() == std::generic_category()) return std::error_code(condition.value(), std::generic_category());
  return error;
}

bool isOutOfRoom(const std::error_code& error) {
#ifdef _WIN32
  // Windows system codes are judged directly by win32::isDiskFull, not through their errno
  // counterpart.
  if (error.category() == std::system_category()) return win32::isDiskFull(static_cast<unsigned long>(error.value()));
#endif
  const std::error_code generic = genericError(error);
  if (generic.category() != std::generic_category()) return false;
#ifdef EDQUOT
  // Guarded because not every platform defines EDQUOT.
  if (generic.value() == EDQUOT) return true;
#endif
  return generic.value() == ENOSPC;
}

}  // namespace quill::platform
