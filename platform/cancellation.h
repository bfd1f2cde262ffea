#pragma once
// A run can be asked to stop by Ctrl-C, a closed terminal or a kill request (SIGINT, SIGHUP,
// SIGTERM; on Windows the console's events of the same meaning). The run looks at its token
// between files and inside long copies, and stops in good order.

#include "platform/cancel_token.h"

namespace quill::platform {

// While it lives, SIGINT, SIGTERM and SIGHUP request `token` instead of ending the process; the
// earlier handlers come back when it goes. The token is made before, and outlives, this object,
// so a signal that arrives once the handlers are in place is never lost. One at a time.
// The handlers hold no pointer to the token: they note the signal, and the token reads the note
// while this object watches it. A signal noted by then stays the token's request afterwards.
// It lives as long as the run: its end says the run has stopped. On Windows a closing console, a
// logoff or a shutdown requests the token and waits for that (the process ends once the handler
// returns), within the time Windows gives.
class CancelOnSignals {
 public:
  explicit CancelOnSignals(CancelToken& token);
  ~CancelOnSignals();
  CancelOnSignals(const CancelOnSignals&) = delete;
  CancelOnSignals& operator=(const CancelOnSignals&) = delete;

  // The signal that asked for the cancel, or 0.
  static int receivedSignal();

 private:
  // Around installing and removing the handlers, in posix/ and win32/.
  void beginWatching() noexcept;
  void endWatching() noexcept;

  CancelToken& token_;
};

}  // namespace quill::platform
