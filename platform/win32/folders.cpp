/*
 * Finds the system's temporary folder and the per-user state folder, and creates or removes one
 * directory; for those two, an injected fault is returned as a generic error code before any
 * system call, and a system failure comes back as the last Win32 error.
 */
#include "platform/folders.h"

#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/file_error.h"
#include "platform/path_text.h"
#include "platform/win32/private_security.h"
#include "platform/win32/system_error.h"

namespace quill::platform {

std::filesystem::path temporaryFolder() {
  wchar_t buffer[MAX_PATH + 1];
  // A result of 0 is a failure, and one above MAX_PATH is the size a longer path would need; both
  // fall back to the fixed folder.
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp\\");
  std::wstring folder(buffer, length);
  // The returned folder always ends in a separator.
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

std::error_code tryCreateDirectory(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::CreateDirectory, path)) return {*fault, std::generic_category()};
  if (!::CreateDirectoryW(path.c_str(), nullptr)) return win32::lastError();
  return {};
}

std::error_code tryRemoveDirectory(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::Remove, path)) return {*fault, std::generic_category()};
  if (!::RemoveDirectoryW(path.c_str())) return win32::lastError();
  return {};
}

}  // namespace quill::platform

namespace quill::platform {

std::filesystem::path stateFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
  // A value too long for the buffer is refused just as a missing one is.
  if (length == 0 || length > MAX_PATH) {
    throw FileError("find the state folder", "%LOCALAPPDATA%", "LOCALAPPDATA is not set");
  }
  return std::filesystem::path(std::wstring(buffer, length)) / L"Quillmere";
}

}  // namespace quill::platform
