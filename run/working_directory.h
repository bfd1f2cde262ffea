#pragma once
// The in-place run's private folder in the temporary folder, for what it prepares before it
// writes the image. Its name starts with QARNE and ends with a unique suffix; it is made private
// (mode 0700) and held by its descriptor, and every file in it is made and removed relative to
// that descriptor, so nobody else can pre-create, link or swap anything in it. A lock file inside,
// locked while the run lives, tells the folder of a live run from the leftover of a killed one;
// a record inside names the journal its data belongs to, so that any later run, whatever state
// folder it uses, can tell a folder a journal needs from a leftover. Whatever ends the run, the
// folder and every file in it are removed when the object goes, unless it was kept for a journal
// (an in-place run that stopped after its first write of the image: the next run finishes from it).

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/leftover_files.h"
#include "platform/private_folder.h"

namespace quill {

class WorkingDirectory {
 public:
  // Makes the folder and takes its lock; throws platform::FileError.
  WorkingDirectory();
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  platform::File::Identity identity() const { return folder_.identity(); }

  // Creates a file in the folder, exclusively, removed with the folder if the run ends early.
  platform::File createFile(const std::string& name);
  // Opens a file the run created in the folder.
  platform::File openFile(const std::string& name, platform::OpenMode mode);
  // Puts the folder's entries on the disk.
  void sync() { folder_.sync(); }

  // Writes, and puts on the disk, the record that names the journal this folder's data belongs
  // to: done before the journal itself is written.
  void recordJournal(const std::filesystem::path& journal);

  // While set, the folder and its files outlive the object: a journal needs them.
  void keepForJournal(bool keep) { keptForJournal_ = keep; }

  // Removes every file in the folder and the folder itself now; throws platform::FileError.
  void removeNow();

  // Opens the folder a journal names and checks that it can be trusted: a folder of the user's
  // own, closed to others, with the identity the journal recorded, and not a link. Gives the
  // reason when it cannot; nothing in it is read or removed then.
  static platform::OpenResult<platform::PrivateFolder> openRecorded(const std::filesystem::path& path,
                                                                    const platform::File::Identity& identity);

  // Removes a folder of the run's making, opened and checked by openRecorded: every file in it,
  // then the folder, when no live run holds its lock. Gives false when one does. Throws
  // platform::FileError.
  static bool removeFolder(platform::PrivateFolder folder);

  // Tells whether the journal at this path exists and needs the folder of this identity.
  using JournalNeedsFolder =
      std::function<bool(const std::filesystem::path& journal, const platform::File::Identity& folder)>;
  // Removes the folders that killed runs left in the temporary folder: each judged by its own
  // record, a leftover only when it names no journal, or a journal that is gone or needs another
  // folder, and when no live run holds its lock. Folders of other users, and links, are never
  // touched.
  static platform::LeftoverSweep removeLeftovers(const JournalNeedsFolder& journalNeedsFolder);

 private:
  platform::PrivateFolder folder_;
  std::optional<platform::File> lock_;
  std::set<std::string> files_;  // created in the folder, but the lock
  bool keptForJournal_ = false;
};

}  // namespace quill
