#pragma once
// What the Win32 layer shares between its files: the reason of a failure as an errno value, so that
// the messages are the same as on POSIX, and the conversions between UTF-8 and the system's UTF-16.

#include <filesystem>
#include <string>
#include <string_view>

namespace quill::platform::win32 {

// The errno value for a Win32 error code (GetLastError()); EIO for one without a counterpart.
int errnoFor(unsigned long win32Error);
// The errno value for the calling thread's last Win32 error.
int lastErrno();

std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

}  // namespace quill::platform::win32
