// The cancel request itself, the same on every system; what turns a signal or a console event
// into a request is in posix/ and win32/.
#include "platform/cancellation.h"

#include <atomic>

#include "platform/cancel_signal.h"

namespace quill::platform {
namespace {

// Lock-free, so that a signal handler may touch them.
std::atomic<bool> cancelFlag{false};
std::atomic<int> cancelSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

}  // namespace

void cancelOnSignal(int signalNumber) noexcept {
  cancelSignal.store(signalNumber);
  cancelFlag.store(true);
}

void requestCancel() { cancelFlag.store(true); }
bool cancelRequested() { return cancelFlag.load(std::memory_order_relaxed); }
void clearCancelRequest() {
  cancelFlag.store(false);
  cancelSignal.store(0);
}

int CancelOnSignals::receivedSignal() { return cancelSignal.load(); }

}  // namespace quill::platform
