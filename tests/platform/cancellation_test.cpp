#include "platform/cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#ifdef _WIN32
#include "platform/win32/console_events.h"
#else
#include <signal.h>
#endif

namespace quill::platform {
namespace {

#ifdef _WIN32

// The system calls the handler on a thread of its own. Ctrl-C and Ctrl-Break request the token,
// and the run goes on to stop by itself.
TEST(CancelOnSignals, CtrlCAndCtrlBreakRequestTheToken) {
  for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    SCOPED_TRACE(event);
    CancelToken token;
    CancelOnSignals cancelOnSignals(token);
    EXPECT_TRUE(win32::onConsoleEvent(event));
    EXPECT_TRUE(token.requested());
  }
}

// After a closing console, a logoff or a shutdown Windows ends the process as soon as the handler
// returns: the handler requests the token and returns only once the run has stopped (here a
// stand-in run that watches the token and takes a while to wind down).
TEST(CancelOnSignals, AnEndingSessionRequestsTheTokenAndWaitsForTheRunToStop) {
  for (DWORD event : {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    SCOPED_TRACE(event);
    CancelToken token;
    std::optional<CancelOnSignals> cancelOnSignals(std::in_place, token);
    std::atomic<bool> runStopped{false};
    std::atomic<bool> handlerReturned{false};
    std::thread run([&] {
      while (!token.requested()) std::this_thread::yield();
      // Removing its working copy, say.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(handlerReturned.load()) << "the handler returned while the run was still winding down";
      runStopped = true;
      cancelOnSignals.reset();
    });
    BOOL handled = FALSE;
    bool runHadStopped = false;
    std::thread system([&] {
      handled = win32::onConsoleEvent(event);
      runHadStopped = runStopped.load();
      handlerReturned = true;
    });
    system.join();
    run.join();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(runHadStopped);
  }
}

// The system may call the handler on its thread just as the run ends: the handler touches no
// token, so one that has gone is safe, and the next run's token is not requested by it.
TEST(CancelOnSignals, AnEventAfterTheRunHasGoneRequestsNoToken) {
  auto gone = std::make_unique<CancelToken>();
  { CancelOnSignals cancelOnSignals(*gone); }
  gone.reset();
  EXPECT_TRUE(win32::onConsoleEvent(CTRL_C_EVENT));
  CancelToken next;
  CancelOnSignals cancelOnSignals(next);
  EXPECT_FALSE(next.requested());
}

#else

// A signal requests the live token, is noted, and leaves the process running.
TEST(CancelOnSignals, EachCancelSignalRequestsTheTokenInsteadOfEndingTheProcess) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    CancelToken token;
    CancelOnSignals cancelOnSignals(token);
    ASSERT_EQ(std::raise(signalNumber), 0);
    EXPECT_TRUE(token.requested());
    EXPECT_EQ(CancelOnSignals::receivedSignal(), signalNumber);
  }
}

volatile std::sig_atomic_t seenByTheEarlierHandler = 0;
extern "C" void earlierHandler(int signalNumber) { seenByTheEarlierHandler = signalNumber; }

// The handler the process had before, for the length of a scope.
class EarlierHandler {
 public:
  explicit EarlierHandler(int signalNumber) : signalNumber_(signalNumber) {
    seenByTheEarlierHandler = 0;
    struct sigaction action {};
    action.sa_handler = earlierHandler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber_, &action, &saved_);
  }
  ~EarlierHandler() { ::sigaction(signalNumber_, &saved_, nullptr); }
  EarlierHandler(const EarlierHandler&) = delete;
  EarlierHandler& operator=(const EarlierHandler&) = delete;

 private:
  int signalNumber_;
  struct sigaction saved_ {};
};

// Once the run's CancelOnSignals has gone, its token may go too: a later signal reaches the
// handler the process had before, and neither the old token (gone, or still there) nor the next
// run's token is requested by it.
TEST(CancelOnSignals, ASignalAfterItHasGoneReachesTheEarlierHandlerAndNoToken) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    const EarlierHandler earlier(signalNumber);
    CancelToken kept;
    auto gone = std::make_unique<CancelToken>();
    { CancelOnSignals cancelOnSignals(*gone); }
    gone.reset();
    { CancelOnSignals cancelOnSignals(kept); }
    ASSERT_EQ(std::raise(signalNumber), 0);
    EXPECT_EQ(seenByTheEarlierHandler, signalNumber);
    EXPECT_FALSE(kept.requested());

    CancelToken next;
    CancelOnSignals cancelOnSignals(next);
    EXPECT_FALSE(next.requested()) << "a signal between two runs is neither run's request";
    EXPECT_EQ(CancelOnSignals::receivedSignal(), 0);
  }
}

// A signal that came during the run stays its token's request once the handlers are gone, and
// is not carried over to the next run.
TEST(CancelOnSignals, ASignalDuringTheRunStaysItsRequestAndOnlyIts) {
  CancelToken first;
  {
    CancelOnSignals cancelOnSignals(first);
    ASSERT_EQ(std::raise(SIGTERM), 0);
  }
  EXPECT_TRUE(first.requested());
  CancelToken second;
  CancelOnSignals cancelOnSignals(second);
  EXPECT_FALSE(second.requested());
}

#endif

}  // namespace
}  // namespace quill::platform
