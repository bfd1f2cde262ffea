#include "platform/cancellation.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace quill::platform {
namespace {

std::atomic<bool> cancelFlag{false};
std::atomic<int> cancelSignal{0};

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
  cancelSignal.store(signalNumber);
  cancelFlag.store(true);
  return TRUE;
}

}  // namespace

void requestCancel() { cancelFlag.store(true); }
bool cancelRequested() { return cancelFlag.load(std::memory_order_relaxed); }
void clearCancelRequest() {
  cancelFlag.store(false);
  cancelSignal.store(0);
}

CancelOnSignals::CancelOnSignals() { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

CancelOnSignals::~CancelOnSignals() { ::SetConsoleCtrlHandler(onConsoleEvent, FALSE); }

int CancelOnSignals::receivedSignal() { return cancelSignal.load(); }

}  // namespace quill::platform
