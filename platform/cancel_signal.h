#pragma once
// For the systems' signal and console-event handlers only. Safe inside a signal handler and on a
// thread of the system's: it stores one lock-free atomic and touches no token.

namespace quill::platform {

// Notes that `signalNumber` asked the run to stop; the token of the live CancelOnSignals, if any,
// reads the note as its request.
void cancelOnSignal(int signalNumber) noexcept;

}  // namespace quill::platform
