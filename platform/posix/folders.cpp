/*
 * Finds the folders the program works in, and makes or removes a single directory. Directory calls
 * return an error code instead of throwing: injected faults in the generic category, real ones in
 * the system category. stateFolder throws when no absolute base can be found.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_error.h"

namespace quill::platform {

std::filesystem::path temporaryFolder() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  std::string folder = (fromEnvironment && *fromEnvironment) ? fromEnvironment : "/tmp";
  // An empty TMPDIR falls back to /tmp, so back() always has a character; "/var/tmp" becomes
  // "/var/tmp/".
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::error_code tryCreateDirectory(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::CreateDirectory, path)) return {*fault, std::generic_category()};
  // Mode 0700, further narrowed by the umask: only the owner may enter.
  if (::mkdir(path.c_str(), 0700) != 0) return {errno, std::system_category()};
  return {};
}

std::error_code tryRemoveDirectory(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::Remove, path)) return {*fault, std::generic_category()};
  if (::rmdir(path.c_str()) != 0) return {errno, std::system_category()};
  return {};
}

}  // namespace quill::platform

namespace quill::platform {

std::filesystem::path stateFolder() {
  // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::filesystem::path(state) / "quillmere";
  const char* home = std::getenv("HOME");
  // A relative HOME is refused like a relative XDG_STATE_HOME.
  if (!home || *home != '/') {
    throw FileError("find the state folder", "~/.local/state", "neither XDG_STATE_HOME nor HOME is set");
  }
  return std::filesystem::path(home) / ".local" / "state" / "quillmere";
}

}  // namespace quill::platform
