// Which token a signal requests, the same on every system; what turns a signal or a console event
// into a request is in posix/ and win32/.
#include "platform/cancellation.h"

#include <atomic>

#include "platform/cancel_signal.h"

namespace quill::platform {
namespace {

// Lock-free, so that a signal handler may touch them.
std::atomic<CancelToken*> signalledToken{nullptr};
std::atomic<int> cancelSignal{0};
static_assert(std::atomic<CancelToken*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

}  // namespace

void cancelOnSignal(int signalNumber) noexcept {
  cancelSignal.store(signalNumber);
  if (CancelToken* token = signalledToken.load()) token->request();
}

void setSignalledToken(CancelToken* token) noexcept {
  if (token != nullptr) cancelSignal.store(0);
  signalledToken.store(token);
}

int CancelOnSignals::receivedSignal() { return cancelSignal.load(); }

}  // namespace quill::platform
