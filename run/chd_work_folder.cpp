#include "run/chd_work_folder.h"

#include "platform/file.h"
#include "platform/folders.h"
#include "platform/private_folder.h"

namespace quill {
namespace {

constexpr const char* kFolderPrefix = "QARNE-chd-";
constexpr const char* kLockName = "run.lock";
constexpr const char* kSheetName = "disc.cue";
constexpr const char* kImageName = "disc.bin";
constexpr const char* kCheckSheetName = "check.cue";
constexpr const char* kCheckImageName = "check.bin";

// Only the names a run creates, then the folder: nothing else is ever removed. True when the folder
// is gone; false when something stays, which is left for the next run to remove.
bool removeContents(platform::PrivateFolder& folder) {
  bool allRemoved = true;
  for (const char* name : {kSheetName, kImageName, kCheckSheetName, kCheckImageName, kLockName}) {
    try {
      folder.removeFile(name);
    } catch (const platform::FileError&) {
      allRemoved = false;  // best effort: what stays is left for the next run to remove
    }
  }
  if (!allRemoved) return false;
  try {
    folder.removeEmptyFolder();
  } catch (const platform::FileError&) {
    return false;  // a folder that stays is a leftover: the next run removes it
  }
  return true;
}

}  // namespace

ChdWorkFolder::ChdWorkFolder() : folder_(platform::PrivateFolder::create(platform::temporaryFolder(), kFolderPrefix)) {
  try {
    lock_.emplace(folder_.createFile(kLockName));
    lock_->tryLockExclusive();  // a folder nobody else can enter: the lock cannot be held elsewhere
  } catch (...) {
    lock_.reset();
    // The failure to make the folder is the one to report; what stays is a leftover.
    static_cast<void>(removeContents(folder_));
    throw;
  }
}

ChdWorkFolder::~ChdWorkFolder() {
  lock_.reset();
  // A destructor has no one to tell: what stays is a leftover in the temporary folder.
  static_cast<void>(removeContents(folder_));
}

std::filesystem::path ChdWorkFolder::sheet() const { return path() / kSheetName; }
std::filesystem::path ChdWorkFolder::image() const { return path() / kImageName; }
std::filesystem::path ChdWorkFolder::checkSheet() const { return path() / kCheckSheetName; }
std::filesystem::path ChdWorkFolder::checkImage() const { return path() / kCheckImageName; }

std::size_t ChdWorkFolder::removeLeftovers() {
  std::size_t removed = 0;
  for (const auto& candidate : platform::filesStartingWith(platform::temporaryFolder(), kFolderPrefix)) {
    auto folder = platform::PrivateFolder::open(candidate);
    if (!folder) continue;  // another user's, a link, or not private: not ours
    {
      auto lock = folder->openFile(kLockName, platform::OpenMode::ReadOnly);
      if (!lock || !lock->tryLockExclusive()) continue;  // in use, or not ours
    }
    if (removeContents(*folder)) ++removed;  // one that stays is not said to be removed
  }
  return removed;
}

ExtractedChd::ExtractedChd(const Chdman& chdman, const std::filesystem::path& chd, const ChdmanWatch& watch) {
  ChdWorkFolder::removeLeftovers();  // how many went is the run's to say, not an extraction's
  chdman.extractCd(chd, folder_.sheet(), folder_.image(), watch);
}

}  // namespace quill
