#pragma once
// For the systems' signal and console-event handlers only: asks for the cancel and notes which
// signal asked. Safe inside a signal handler: it only stores to lock-free atomics.

namespace quill::platform {

void cancelOnSignal(int signalNumber) noexcept;

}  // namespace quill::platform
