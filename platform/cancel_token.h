#pragma once
// One run's request to stop: set by Ctrl-C, a closed terminal, a kill request or the dialog's
// Cancel; looked at by the run (and by the patch decoder inside long blocks). Made before the
// handlers that set it are installed, so a request that comes early is never lost.
//
// A signal handler never touches a token: it only notes the signal in one process-wide flag, and
// the token that a CancelOnSignals watches reads that flag as its own request. A token may so go
// away at any time after its CancelOnSignals has, whatever a handler on another thread is doing.

#include <atomic>

namespace quill::platform {

namespace signal_note {

// The number of the last cancel signal (or console event) that came while a CancelOnSignals was
// installed, 0 while none has. Written by the handlers, read by the watched token.
inline std::atomic<int> arrivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler writes it");

}  // namespace signal_note

class CancelOnSignals;

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
  bool requested() const noexcept {
    return requested_.load(std::memory_order_relaxed) ||
           (watchesSignals_.load(std::memory_order_relaxed) &&
            signal_note::arrivedSignal.load(std::memory_order_relaxed) != 0);
  }

 private:
  // Set and cleared only by the CancelOnSignals that watches this token.
  friend class CancelOnSignals;
  std::atomic<bool> requested_{false};
  std::atomic<bool> watchesSignals_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace quill::platform
