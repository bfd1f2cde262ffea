#include "platform/cancellation.h"

#include <signal.h>

#include <array>

#include "platform/cancel_signal.h"

namespace quill::platform {
namespace {

constexpr std::array<int, 3> kCancelSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, kCancelSignals.size()> previousActions;

extern "C" void onCancelSignal(int signalNumber) { cancelOnSignal(signalNumber); }

}  // namespace

CancelOnSignals::CancelOnSignals(CancelToken& token) : token_(token) {
  beginWatching();
  struct sigaction action {};
  action.sa_handler = onCancelSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call that waits (an open, a lock, a write to a full pipe) returns EINTR, so
  // a signal cancels the run wherever it waits instead of the call starting over.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < kCancelSignals.size(); ++i) ::sigaction(kCancelSignals[i], &action, &previousActions[i]);
}

CancelOnSignals::~CancelOnSignals() {
  for (std::size_t i = 0; i < kCancelSignals.size(); ++i) ::sigaction(kCancelSignals[i], &previousActions[i], nullptr);
  endWatching();
}

}  // namespace quill::platform
