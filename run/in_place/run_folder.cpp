#include "run/in_place/run_folder.h"

#include <cerrno>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/folders.h"
#include "platform/path_text.h"

namespace quill {
namespace {

// Every run folder's name begins with this, whatever its kind or the version that made it.
constexpr const char* kFolderStem = "QARNE";
constexpr const char* kInPlacePrefix = "QARNE-in-place-";
constexpr const char* kChdPrefix = "QARNE-chd-";
constexpr const char* kLockName = "lock";
// Older versions locked their CHD folders through this name instead.
constexpr const char* kOlderChdLockName = "run.lock";
// The record of the journal the folder's data belongs to: this first line, then the journal's path.
constexpr const char* kJournalRecordName = "journal-record";
constexpr std::string_view kJournalRecordFirstLine = "quillmere prepared data of the journal\n";
// A path of a few thousand bytes at most: anything longer is not a record of ours.
constexpr std::uint64_t kMaxJournalRecordSize = 64 * 1024;

const char* prefixOf(RunFolderKind kind) { return kind == RunFolderKind::InPlace ? kInPlacePrefix : kChdPrefix; }

// The journal a folder's record names, when it has a readable one.
std::optional<std::filesystem::path> recordedJournal(platform::PrivateFolder& folder) {
  auto record = folder.openFile(kJournalRecordName, platform::OpenMode::ReadOnly);
  if (!record || record->length() > kMaxJournalRecordSize) return std::nullopt;
  std::string text(static_cast<std::size_t>(record->length()), '\0');
  text.resize(record->read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
  if (!text.starts_with(kJournalRecordFirstLine) || text.size() == kJournalRecordFirstLine.size()) return std::nullopt;
  return platform::pathFromText(text.substr(kJournalRecordFirstLine.size()));
}

// The user may not remove it: another user's name in a folder that protects its entries.
bool isNotOurs(const platform::FileError& error) {
  return error.code() == std::errc::operation_not_permitted || error.code() == std::errc::permission_denied;
}

}  // namespace

RunFolder::RunFolder(RunFolderKind kind)
    : folder_(platform::PrivateFolder::create(platform::temporaryFolder(), prefixOf(kind))) {
  try {
    lock_.emplace(folder_.createFile(kLockName));
    lock_->tryLockExclusive();  // a new folder nobody else can enter: the lock cannot be held elsewhere
  } catch (...) {
    lock_.reset();
    try {
      folder_.removeFile(kLockName);
      folder_.removeEmptyFolder();
    } catch (const platform::FileError&) {
      // The failure to make the folder is the one to report; what is left is a leftover.
    }
    throw;
  }
}

RunFolder::~RunFolder() {
  if (kept_) return;
  try {
    removeNow();
  } catch (...) {
    // Best effort on the way out: a folder that keeps its lock file is known as ours, and the next
    // run removes it with the leftovers.
  }
}

platform::File RunFolder::createFile(const std::string& name) {
  platform::File file = folder_.createFile(name);
  files_.insert(name);
  return file;
}

platform::File RunFolder::openFile(const std::string& name, platform::OpenMode mode) {
  return std::move(folder_.openFile(name, mode).value());
}

std::filesystem::path RunFolder::fileFor(const std::string& name) {
  files_.insert(name);
  return path() / name;
}

void RunFolder::recordJournal(const std::filesystem::path& journal) {
  platform::File record = createFile(kJournalRecordName);
  const std::string text = std::string(kJournalRecordFirstLine) + platform::pathText(journal);
  record.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  record.syncData();
  record.close();
  folder_.sync();
}

void RunFolder::removeNow() {
  if (!folder_.isOpen()) return;
  std::optional<platform::FileError> failure;
  for (auto file = files_.begin(); file != files_.end();) {
    try {
      folder_.removeFile(*file);
      file = files_.erase(file);
    } catch (const platform::FileError& error) {
      if (!failure) failure = error;
      ++file;
    }
  }
  if (failure) throw *failure;
  // The lock file goes last: a folder that keeps a file is still known as ours.
  lock_.reset();
  folder_.removeFile(kLockName);
  folder_.sync();
  folder_.removeEmptyFolder();
}

platform::OpenResult<platform::PrivateFolder> RunFolder::openRecorded(const std::filesystem::path& path,
                                                                      const platform::File::Identity& identity) {
  return platform::PrivateFolder::open(path, identity);
}

bool RunFolder::removeFolder(platform::PrivateFolder folder) {
  // Only a folder of a run's making, whose lock no live run holds: a folder without the lock file,
  // or with something else under its name, is not touched.
  const char* lockName = kLockName;
  auto lock = folder.openFile(lockName, platform::OpenMode::ReadOnly);
  if (!lock && lock.error().code() == std::errc::no_such_file_or_directory) {
    lockName = kOlderChdLockName;
    lock = folder.openFile(lockName, platform::OpenMode::ReadOnly);
  }
  if (!lock) {
    // A run that was stopped at its very end, once its lock file was gone, leaves the folder
    // empty: that goes (only an empty folder can be removed). Anything else without a lock file
    // is not touched.
    if (lock.error().code() != std::errc::no_such_file_or_directory) return false;
    try {
      folder.removeEmptyFolder();
    } catch (const platform::FileError&) {
      return false;  // not empty: another run's folder, or one not ours
    }
    return true;
  }
  if (!lock->tryLockExclusive()) return false;
  for (const std::string& name : folder.entryNames()) {
    if (name != lockName) folder.removeFile(name);  // a link goes, never what it points to
  }
  lock->close();
  folder.removeFile(lockName);
  folder.sync();
  folder.removeEmptyFolder();
  return true;
}

platform::LeftoverSweep RunFolder::removeLeftovers(const JournalNeedsFolder& journalNeedsFolder) {
  platform::LeftoverSweep sweep;
  std::vector<std::filesystem::path> candidates;
  try {
    candidates = platform::filesStartingWith(platform::temporaryFolder(), kFolderStem);
  } catch (const platform::FileError&) {
    return sweep;  // a temporary folder that cannot be listed holds nothing of ours we could remove
  }
  for (const auto& candidate : candidates) {
    // Opened without following a link, and only when it is the user's own and closed to others:
    // another user's folder, or a link put at such a name, is never entered.
    auto folder = platform::PrivateFolder::open(candidate);
    if (!folder) continue;
    try {
      const auto journal = recordedJournal(*folder);
      if (journal && journalNeedsFolder(*journal, folder->identity())) continue;
      if (removeFolder(std::move(*folder))) sweep.removed.push_back(candidate);
    } catch (const platform::FileError& error) {
      if (isNotOurs(error)) {
        sweep.passedOver.push_back(platform::passedOverLine(candidate, error.reason()));
      }
      // Otherwise one that changed under us: left as it is, for the next run.
    }
  }
  return sweep;
}

}  // namespace quill
