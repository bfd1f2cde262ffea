#pragma once
// The console's control handler that CancelOnSignals installs, named here so that tests can call
// it as the system does, on a thread of its own.

#include <windows.h>

namespace quill::platform::win32 {

// Ctrl-C and Ctrl-Break request the run's token and return at once. A closing console, a logoff
// and a shutdown request it too, then wait until the run has stopped (its CancelOnSignals has
// gone), at most as long as Windows waits before it ends the process itself: the process ends as
// soon as the handler returns.
BOOL WINAPI onConsoleEvent(DWORD event);

}  // namespace quill::platform::win32
