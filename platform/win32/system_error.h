#pragma once
// What the Win32 layer shares between its files: a failure's Win32 code kept as the system gave it,
// its errno counterpart (so that the messages are the same as on POSIX where there is one), and the
// conversions between UTF-8 and the system's UTF-16.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quill::platform::win32 {

// A Win32 error code (GetLastError()) as the system's own error.
std::error_code systemError(unsigned long win32Error);
// The calling thread's last Win32 error, as the system's own error.
std::error_code lastError();

// The errno value that stands for a Win32 error code, or none for a code without a counterpart.
std::optional<int> errnoCounterpart(unsigned long win32Error);
// The errno value for a Win32 error code; EIO for one without a counterpart. For the callers that
// keep errno values only: lastError keeps the code itself.
int errnoFor(unsigned long win32Error);
// The errno value for the calling thread's last Win32 error.
int lastErrno();

// The system's text for a Win32 error code, without the full stop and line end it ends with.
std::string systemText(unsigned long win32Error);

// ERROR_DISK_FULL or ERROR_HANDLE_DISK_FULL.
bool isDiskFull(unsigned long win32Error);

std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

}  // namespace quill::platform::win32
