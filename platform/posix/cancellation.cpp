#include "platform/cancellation.h"

#include <signal.h>

#include <array>
#include <atomic>

namespace quill::platform {
namespace {

// Lock-free, so the signal handler may touch them.
std::atomic<bool> cancelFlag{false};
std::atomic<int> cancelSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

constexpr std::array<int, 3> kCancelSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, kCancelSignals.size()> previousActions;

extern "C" void onCancelSignal(int signalNumber) {
  cancelSignal.store(signalNumber);
  cancelFlag.store(true);
}

}  // namespace

void requestCancel() { cancelFlag.store(true); }
bool cancelRequested() { return cancelFlag.load(std::memory_order_relaxed); }
void clearCancelRequest() {
  cancelFlag.store(false);
  cancelSignal.store(0);
}

CancelOnSignals::CancelOnSignals() {
  struct sigaction action {};
  action.sa_handler = onCancelSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kCancelSignals.size(); ++i) ::sigaction(kCancelSignals[i], &action, &previousActions[i]);
}

CancelOnSignals::~CancelOnSignals() {
  for (std::size_t i = 0; i < kCancelSignals.size(); ++i) ::sigaction(kCancelSignals[i], &previousActions[i], nullptr);
}

int CancelOnSignals::receivedSignal() { return cancelSignal.load(); }

}  // namespace quill::platform
