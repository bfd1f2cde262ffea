#pragma once
// One run's request to stop: set by Ctrl-C, a closed terminal, a kill request or the dialog's
// Cancel; looked at by the run (and by the patch decoder inside long blocks). Made before the
// handlers that set it are installed, so a request that comes early is never lost.

#include <atomic>

namespace quill::platform {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Lock-free: a signal handler may call it.
  void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
  bool requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> requested_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace quill::platform
