#include "platform/cancellation.h"

#include <windows.h>

#include <csignal>

#include "platform/cancel_signal.h"

namespace quill::platform {
namespace {

// The console's events under the names of the POSIX signals that mean the same, so that callers
// see one set of numbers: Ctrl-C is SIGINT, Ctrl-Break and a closing console SIGTERM and SIGHUP.
constexpr int kHangUpSignal = 1;

BOOL WINAPI onConsoleEvent(DWORD event) {
  int signalNumber = 0;
  switch (event) {
    case CTRL_C_EVENT: signalNumber = SIGINT; break;
    case CTRL_BREAK_EVENT: signalNumber = SIGTERM; break;
    case CTRL_CLOSE_EVENT: signalNumber = kHangUpSignal; break;
    default: return FALSE;  // logoff and shutdown: the default handling
  }
  cancelOnSignal(signalNumber);
  return TRUE;
}

}  // namespace

CancelOnSignals::CancelOnSignals(CancelToken& token) {
  setSignalledToken(&token);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

CancelOnSignals::~CancelOnSignals() {
  ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  setSignalledToken(nullptr);
}

}  // namespace quill::platform
