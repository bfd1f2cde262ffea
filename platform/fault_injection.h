#pragma once
// A hook through which tests make file operations fail (disk full, I/O error) where the real
// failure is hard to provoke. With no hook installed the file layer behaves normally.

#include <filesystem>
#include <functional>
#include <optional>

namespace quill::platform {

enum class FileOperation {
  Open, Create, Seek, Read, Write, Length, Close, Remove, CreateDirectory,
  Sync, Resize, Copy, Rename, Link,
  FreeSpace,  // ENOSPC reports a full filesystem
  Lock,       // consulted just before the lock is taken: a test can replace the file there
  Inspect,    // looking at what a path names, or at a folder's entries, without opening a file
};

// Returns an errno value to fail the operation with, or nothing to let it proceed.
using FaultHook =
    std::function<std::optional<int>(FileOperation operation, const std::filesystem::path& path)>;

// Installs the hook for the whole process (all threads); an empty hook removes it.
void setFaultHook(FaultHook hook);

// Consulted by the file layer before each operation.
std::optional<int> injectedFault(FileOperation operation, const std::filesystem::path& path);

// Installs a hook for the lifetime of a scope.
class ScopedFaultHook {
 public:
  explicit ScopedFaultHook(FaultHook hook) { setFaultHook(std::move(hook)); }
  ~ScopedFaultHook() { setFaultHook({}); }
  ScopedFaultHook(const ScopedFaultHook&) = delete;
  ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;
};

}  // namespace quill::platform
