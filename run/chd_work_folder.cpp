#include "run/chd_work_folder.h"

#include "platform/file.h"
#include "platform/folders.h"

namespace quill {
namespace {

constexpr const char* kFolderPrefix = "QARNE-chd-";
constexpr const char* kLockName = "run.lock";
constexpr const char* kSheetName = "disc.cue";
constexpr const char* kImageName = "disc.bin";
constexpr const char* kCheckSheetName = "check.cue";
constexpr const char* kCheckImageName = "check.bin";

platform::File openLock(const std::filesystem::path& folder) {
  platform::File lock(folder / kLockName, platform::OpenMode::CreateExclusive);
  lock.tryLockExclusive();  // a folder nobody else can enter: the lock cannot be held elsewhere
  return lock;
}

// Only the names a run creates, then the folder: nothing else is ever removed.
void removeContents(const std::filesystem::path& folder) {
  for (const char* name : {kSheetName, kImageName, kCheckSheetName, kCheckImageName, kLockName}) {
    try {
      if (platform::pathExists(folder / name)) platform::removeFile(folder / name);
    } catch (const platform::FileError&) {
      // Best effort: what stays is left for the next run to remove.
    }
  }
  platform::removeDirectory(folder);
}

// A folder itself, not a link to one: only a folder a run made is ever emptied.
bool isRealFolder(const std::filesystem::path& path) {
  try {
    return platform::pathKind(path, platform::Links::DoNotFollow) == platform::PathKind::Folder;
  } catch (const platform::FileError&) {
    return false;
  }
}

}  // namespace

ChdWorkFolder::ChdWorkFolder() : path_(platform::createPrivateDirectory(platform::temporaryFolder(), kFolderPrefix)) {
  try {
    lock_.emplace(openLock(path_));
  } catch (...) {
    platform::removeDirectory(path_);
    throw;
  }
}

ChdWorkFolder::~ChdWorkFolder() {
  lock_.reset();
  removeContents(path_);
}

std::filesystem::path ChdWorkFolder::sheet() const { return path_ / kSheetName; }
std::filesystem::path ChdWorkFolder::image() const { return path_ / kImageName; }
std::filesystem::path ChdWorkFolder::checkSheet() const { return path_ / kCheckSheetName; }
std::filesystem::path ChdWorkFolder::checkImage() const { return path_ / kCheckImageName; }

std::size_t ChdWorkFolder::removeLeftovers() {
  std::size_t removed = 0;
  for (const auto& folder : platform::filesStartingWith(platform::temporaryFolder(), kFolderPrefix)) {
    if (!isRealFolder(folder)) continue;
    {
      auto lock = platform::File::tryOpen(folder / kLockName, platform::OpenMode::ReadOnly);
      if (!lock || !lock->isRegularFile() || !lock->tryLockExclusive()) continue;  // in use, or not ours
    }
    removeContents(folder);
    ++removed;
  }
  return removed;
}

ExtractedChd::ExtractedChd(const Chdman& chdman, const std::filesystem::path& chd, const ChdmanWatch& watch) {
  ChdWorkFolder::removeLeftovers();
  chdman.extractCd(chd, folder_.sheet(), folder_.image(), watch);
}

}  // namespace quill
