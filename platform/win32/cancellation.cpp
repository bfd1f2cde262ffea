#include "platform/cancellation.h"

#include <windows.h>

#include <csignal>

#include "platform/cancel_signal.h"
#include "platform/win32/console_events.h"

namespace quill::platform {
namespace {

// The console's events under the names of the POSIX signals that mean the same, so that callers
// see one set of numbers: Ctrl-C is SIGINT, Ctrl-Break, a logoff and a shutdown SIGTERM, a closing
// console SIGHUP.
constexpr int kHangUpSignal = 1;

// How long Windows lets a console process handle the event before it ends the process: 5 s for a
// closing console, 20 s for a logoff or a shutdown (the system's defaults).
constexpr DWORD kCloseWaitMilliseconds = 5'000;
constexpr DWORD kLogoffWaitMilliseconds = 20'000;

// Set while no run is in flight, reset while one is. Made once and never closed, so that a
// handler's thread never waits on a handle that has gone.
HANDLE runStoppedEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}

}  // namespace

BOOL WINAPI win32::onConsoleEvent(DWORD event) {
  int signalNumber = 0;
  DWORD wait = 0;
  switch (event) {
    case CTRL_C_EVENT: signalNumber = SIGINT; break;
    case CTRL_BREAK_EVENT: signalNumber = SIGTERM; break;
    case CTRL_CLOSE_EVENT: signalNumber = kHangUpSignal; wait = kCloseWaitMilliseconds; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signalNumber = SIGTERM; wait = kLogoffWaitMilliseconds; break;
    default: return FALSE;
  }
  // Only a note: this thread of the system's may still run here after the run and its token have
  // gone.
  cancelOnSignal(signalNumber);
  // The process ends when this returns: the run first stops in good order (the image whole, its
  // temporary files gone).
  if (wait != 0) ::WaitForSingleObject(runStoppedEvent(), wait);
  return TRUE;
}

CancelOnSignals::CancelOnSignals(CancelToken& token) : token_(token) {
  ::ResetEvent(runStoppedEvent());
  beginWatching();
  ::SetConsoleCtrlHandler(win32::onConsoleEvent, TRUE);
}

CancelOnSignals::~CancelOnSignals() {
  // The run has stopped. A handler waiting for it is let go first: the system may hold its lock
  // of the handler list while a handler runs, and removing ours takes that lock.
  ::SetEvent(runStoppedEvent());
  ::SetConsoleCtrlHandler(win32::onConsoleEvent, FALSE);
  endWatching();
}

}  // namespace quill::platform
