#include "platform/cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#ifdef _WIN32
#include "platform/win32/console_events.h"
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

#endif

}  // namespace
}  // namespace quill::platform
