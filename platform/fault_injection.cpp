/*
 * Keeps one process-wide fault hook behind a mutex, plus an atomic flag so that the usual no-hook
 * case costs a single load. Callers copy the shared_ptr under the lock and call it outside the
 * lock, so replacing the hook never waits for a call that is still running.
 */
#include "platform/fault_injection.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace quill::platform {
namespace {

std::mutex hookMutex;
std::shared_ptr<const FaultHook> currentHook;
std::atomic<bool> hookInstalled{false};

}  // namespace

void setFaultHook(FaultHook hook) {
  std::lock_guard lock(hookMutex);
  currentHook = hook ? std::make_shared<const FaultHook>(std::move(hook)) : nullptr;
  hookInstalled.store(currentHook != nullptr, std::memory_order_release);
}

std::optional<int> injectedFault(FileOperation operation, const std::filesystem::path& path) {
  if (!hookInstalled.load(std::memory_order_acquire)) return std::nullopt;
  std::shared_ptr<const FaultHook> hook;
  {
    std::lock_guard lock(hookMutex);
    hook = currentHook;
  }
  return hook ? (*hook)(operation, path) : std::nullopt;
}

}  // namespace quill::platform
