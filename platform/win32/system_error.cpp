/*
 * Keeps Win32 error codes as std::error_code values and maps the common ones to errno values, so
 * messages match POSIX. It also turns codes into the system's message text and converts text
 * between UTF-8 and UTF-16. lastError and lastErrno read GetLastError, so they must run before any
 * other Win32 call can overwrite it.
 */
#include "platform/win32/system_error.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>

namespace quill::platform::win32 {

// The code is stored unchanged, only cast to int, so it still compares equal to the Win32
// constants.
std::error_code systemError(unsigned long win32Error) {
  return {static_cast<int>(win32Error), std::system_category()};
}

std::error_code lastError() { return systemError(::GetLastError()); }

// Several codes share one errno; sharing and lock violations both become EACCES. An unlisted code
// gives nullopt, so each caller picks its own fallback.
std::optional<int> errnoCounterpart(unsigned long win32Error) {
  switch (win32Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOSYS;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    default:
      return std::nullopt;
  }
}

// Unlisted codes fall back to EIO, so this always gives a value, but the Win32 code itself is
// lost.
int errnoFor(unsigned long win32Error) { return errnoCounterpart(win32Error).value_or(EIO); }

int lastErrno() { return errnoFor(::GetLastError()); }

std::string systemText(unsigned long win32Error) {
  constexpr DWORD kTextLimit = 512;
  wchar_t buffer[kTextLimit];
  // Language 0 lets the system choose. The limit counts wide characters, and a failed format gives
  // length 0.
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, win32Error, 0,
                                  buffer, kTextLimit, nullptr);
  // Trims the trailing line end, spaces and full stops, so "Access is denied.\r\n" becomes "Access
  // is denied".
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ' ||
                        buffer[length - 1] == L'.')) {
    --length;
  }
  if (length == 0) {
    // A code the system has no text for: its number, as the system's tools show it.
    char number[32];
    // For example, code 1234 gives "Windows error 1234".
    std::snprintf(number, sizeof number, "Windows error %lu", win32Error);
    return number;
  }
  return utf8FromWide(std::wstring_view(buffer, length));
}

bool isDiskFull(unsigned long win32Error) {
  return win32Error == ERROR_DISK_FULL || win32Error == ERROR_HANDLE_DISK_FULL;
}

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  // The first call measures the UTF-16 length and the second fills a string of exactly that size;
  // the early return keeps empty input away from the API.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  // The same two passes in the other direction: the size in UTF-8 bytes, then the conversion.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                        nullptr);
  return utf8;
}

}  // namespace quill::platform::win32
