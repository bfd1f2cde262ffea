#include "run/working_directory.h"

#include <algorithm>
#include <cstdio>

#include "platform/folders.h"
#include "platform/path_text.h"

namespace quill {
namespace {

constexpr const char* kFolderPrefix = "QARNE";
constexpr const char* kLockName = "lock";

// The names of a folder's entries but its own and its parent's.
std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  for (auto& path : platform::filesStartingWith(folder, "")) {
    const std::string name = platform::pathText(path.filename());
    if (name != "." && name != "..") entries.push_back(std::move(path));
  }
  return entries;
}

}  // namespace

WorkingDirectory::WorkingDirectory()
    : path_(platform::createPrivateDirectory(platform::temporaryFolder(), kFolderPrefix)) {
  try {
    const std::filesystem::path lockPath = path_ / kLockName;
    lock_.emplace(lockPath, platform::OpenMode::CreateExclusive);
    files_.insert(lockPath);
    lock_->tryLockExclusive();  // a new folder nobody else can enter: the lock cannot be held elsewhere
  } catch (...) {
    lock_.reset();
    for (const auto& file : files_) {
      try {
        platform::removeFile(file);
      } catch (const platform::FileError&) {
      }
    }
    platform::removeDirectory(path_);
    throw;
  }
}

WorkingDirectory::~WorkingDirectory() {
  if (keptForJournal_) return;
  bool allRemoved = true;
  for (const auto& file : files_) {
    if (lock_ && file == lock_->path()) continue;
    try {
      platform::removeFile(file);
    } catch (...) {
      allRemoved = false;  // best effort on the way out
    }
  }
  // The lock file goes last: a folder that keeps a file is still known as ours, and the next run
  // removes it with the leftovers.
  if (!allRemoved) return;
  try {
    const std::filesystem::path lockPath = lock_->path();
    lock_.reset();
    platform::removeFile(lockPath);
  } catch (...) {
    return;
  }
  platform::removeDirectory(path_);
}

std::filesystem::path WorkingDirectory::gameFilePath(std::size_t index) const {
  char name[32];
  std::snprintf(name, sizeof name, "%.4zu.bin", index);
  return path_ / name;
}

void WorkingDirectory::remove(const std::filesystem::path& file) {
  platform::removeFile(file);
  files_.erase(file);
}

bool WorkingDirectory::removeFolder(const std::filesystem::path& folder) {
  // Only a folder of our making, whose lock no live run holds: a folder without the lock file, or
  // with something else under its name, is not touched.
  auto lock = platform::File::tryOpen(folder / kLockName, platform::OpenMode::ReadOnly);
  if (!lock || !lock->tryLockExclusive()) return false;
  for (const auto& entry : entriesOf(folder)) {
    if (entry.filename() == kLockName) continue;
    platform::removeFile(entry);  // a link goes, never what it points to
  }
  lock->close();
  platform::removeFile(folder / kLockName);
  platform::removeDirectory(folder);
  return true;
}

std::vector<std::filesystem::path> WorkingDirectory::removeLeftovers(
    const std::vector<std::filesystem::path>& neededByJournals) {
  std::vector<std::filesystem::path> removed;
  std::vector<std::filesystem::path> candidates;
  std::filesystem::path temporary;
  try {
    temporary = platform::resolvedPath(platform::temporaryFolder());
    candidates = platform::filesStartingWith(temporary, kFolderPrefix);
  } catch (const platform::FileError&) {
    return removed;  // a temporary folder that cannot be listed holds nothing of ours we could remove
  }
  for (const auto& candidate : candidates) {
    const bool needed = std::any_of(neededByJournals.begin(), neededByJournals.end(), [&](const auto& folder) {
      return folder.lexically_normal() == candidate.lexically_normal();
    });
    if (needed) continue;
    try {
      // A link with the folders' name (put there by someone else) is never followed.
      if (platform::resolvedPath(candidate) != temporary / candidate.filename()) continue;
      if (removeFolder(candidate)) removed.push_back(candidate);
    } catch (const platform::FileError&) {
      // Another user's folder, or one that changed under us: left as it is.
    }
  }
  return removed;
}

}  // namespace quill
