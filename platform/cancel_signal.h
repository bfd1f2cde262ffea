#pragma once
// For the systems' signal and console-event handlers only. Safe inside a signal handler: they
// only load and store lock-free atomics.

#include "platform/cancel_token.h"

namespace quill::platform {

// Requests the token of the live CancelOnSignals, if any, and notes which signal asked.
void cancelOnSignal(int signalNumber) noexcept;

// The token that signals request from now on (nullptr: none). Set before the handlers are
// installed and cleared after they are removed.
void setSignalledToken(CancelToken* token) noexcept;

}  // namespace quill::platform
