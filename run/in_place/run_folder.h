#pragma once
// A run's private folder in the temporary folder: the in-place run's (InPlaceFolder) or the one
// chdman writes a CHD image's CD into (ChdFolder). Every kind is made the same way and judged by
// the same rule. Its name is the kind's prefix ("QARNE-in-place-", "QARNE-chd-"; neither begins
// the other) and a unique suffix; it is made private (mode 0700) and held by its descriptor, so
// that nobody else can pre-create, link or swap anything in it. A lock file inside, locked while
// its run lives, tells the folder of a live run from the leftover of a killed one, and a record
// may name the journal its data belongs to. One sweep removes the leftovers of every kind, and
// those of older versions ("QARNE" and a suffix, "QARNE-chd-" with "run.lock").

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/file.h"
#include "platform/leftover_files.h"
#include "platform/open_result.h"
#include "platform/private_folder.h"

namespace quill {

enum class RunFolderKind {
  InPlace,  // what the in-place run prepares before it writes the image
  Chd,      // a CHD image's CD, written out by chdman
};

class RunFolder {
 public:
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  platform::File::Identity identity() const { return folder_.identity(); }

  // Creates a file in the folder, exclusively, removed with the folder.
  platform::File createFile(const std::string& name);
  // Opens a file the run created in the folder.
  platform::File openFile(const std::string& name, platform::OpenMode mode);
  // The path of a file another program writes into the folder by its name; removed with the folder.
  std::filesystem::path fileFor(const std::string& name);
  // Puts the folder's entries on the disk.
  void sync() { folder_.sync(); }

  // Removes every file the run made or named in the folder, then the lock file, then the folder;
  // throws platform::FileError, the first failure, once every file has been tried.
  void removeNow();

  // Opens the folder a record names and checks that it can be trusted: a folder of the user's
  // own, closed to others, with the recorded identity, and not a link. Gives the reason when it
  // cannot; nothing in it is read or removed then.
  static platform::OpenResult<platform::PrivateFolder> openRecorded(const std::filesystem::path& path,
                                                                    const platform::File::Identity& identity);

  // Removes a folder of a run's making, opened and checked (openRecorded, or the sweep): every file
  // in it, then the folder, when no live run holds its lock. Gives false when one does, or when it
  // has no lock file and is not empty. Throws platform::FileError.
  static bool removeFolder(platform::PrivateFolder folder);

  // Tells whether the journal at this path exists and needs the folder of this identity.
  using JournalNeedsFolder =
      std::function<bool(const std::filesystem::path& journal, const platform::File::Identity& folder)>;
  // Removes the folders of every kind that killed runs left in the temporary folder: a leftover
  // when its record names no journal, or a journal that is gone or needs another folder, and when
  // no live run holds its lock. Folders of other users, folders open to others, and links are
  // never entered; a name the user may not remove is passed over with a line.
  static platform::LeftoverSweep removeLeftovers(const JournalNeedsFolder& journalNeedsFolder);

 protected:
  // Makes the folder and takes its lock; throws platform::FileError.
  explicit RunFolder(RunFolderKind kind);
  // Everything in it removed, unless kept for a journal; failures left to the next sweep.
  ~RunFolder();

  // Writes, and puts on the disk, the record that names the journal this folder's data belongs to.
  void recordJournal(const std::filesystem::path& journal);
  // While set, the folder and its files outlive the object.
  void keep(bool kept) { kept_ = kept; }

 private:
  platform::PrivateFolder folder_;
  std::optional<platform::File> lock_;
  std::set<std::string> files_;  // made or named in the folder, but the lock
  bool kept_ = false;
};

}  // namespace quill
