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

CancelOnSignals::CancelOnSignals(CancelToken& token) {
  setSignalledToken(&token);
  struct sigaction action {};
  action.sa_handler = onCancelSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kCancelSignals.size(); ++i) ::sigaction(kCancelSignals[i], &action, &previousActions[i]);
}

CancelOnSignals::~CancelOnSignals() {
  for (std::size_t i = 0; i < kCancelSignals.size(); ++i) ::sigaction(kCancelSignals[i], &previousActions[i], nullptr);
  setSignalledToken(nullptr);
}

}  // namespace quill::platform
