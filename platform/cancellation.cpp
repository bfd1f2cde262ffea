// What a signal leaves behind and how the watched token reads it, the same on every system; what
// turns a signal or a console event into the note is in posix/ and win32/.
#include "platform/cancellation.h"

#include "platform/cancel_signal.h"

namespace quill::platform {

void cancelOnSignal(int signalNumber) noexcept { signal_note::arrivedSignal.store(signalNumber); }

void CancelOnSignals::beginWatching() noexcept {
  // A note left by an earlier run's signal is not this run's request.
  signal_note::arrivedSignal.store(0);
  token_.watchesSignals_.store(true);
}

void CancelOnSignals::endWatching() noexcept {
  // Called once the handlers are gone: a signal that came while they were there stays the token's
  // request after this object has gone.
  if (signal_note::arrivedSignal.load() != 0) token_.request();
  token_.watchesSignals_.store(false);
}

int CancelOnSignals::receivedSignal() { return signal_note::arrivedSignal.load(); }

}  // namespace quill::platform
