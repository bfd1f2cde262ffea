#pragma once
// A run can be asked to stop: by Ctrl-C, a closed terminal or a kill request (SIGINT, SIGHUP,
// SIGTERM), or by the program itself. The run looks at the request between files and inside long
// copies, and stops in good order.

namespace quill::platform {

void requestCancel();
bool cancelRequested();
void clearCancelRequest();

// While it lives, SIGINT, SIGTERM and SIGHUP request a cancel instead of ending the process; the
// earlier handlers come back when it goes.
class CancelOnSignals {
 public:
  CancelOnSignals();
  ~CancelOnSignals();
  CancelOnSignals(const CancelOnSignals&) = delete;
  CancelOnSignals& operator=(const CancelOnSignals&) = delete;

  // The signal that asked for the cancel, or 0.
  static int receivedSignal();
};

}  // namespace quill::platform
