#include "run/patching/pending_file.h"

#include <utility>

namespace quill {

std::filesystem::path PendingFile::folderOf(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

PendingFile::PendingFile(std::filesystem::path target, const std::string& prefix)
    : target_(std::move(target)), file_(platform::File::createUnique(folderOf(target_), prefix)) {
  try {
    file_.tryLockExclusive();  // a new name nobody else knows: the lock cannot be held elsewhere
  } catch (const platform::FileError&) {
    try {
      platform::removeFile(file_.path());
    } catch (const platform::FileError&) {
    }
    throw;
  }
}

PendingFile::~PendingFile() {
  if (committed_) return;
  try {
    // Removed while still open and locked, so that no leftover scan of another run takes it
    // for a leftover meanwhile; Windows lets a file open with delete sharing be removed.
    platform::removeFile(file_.path());
  } catch (const platform::FileError&) {
    // Best effort on the way out of a failure already being reported; the next run removes it.
  }
}

void PendingFile::commit() {
  file_.giveDefaultPermissions();
  platform::renameReplacing(file_.path(), target_);
  committed_ = true;
  file_.close();
}

platform::LeftoverSweep PendingFile::removeLeftovers(const std::filesystem::path& folder, const std::string& prefix) {
  return platform::removeUnlockedLeftovers(folder, prefix);
}

}  // namespace quill
