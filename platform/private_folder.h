#pragma once
// A folder of the program's own making that nobody else can touch, held by its open descriptor (a
// handle on Windows) rather than by its path. It is made new and private (mode 0700; on Windows an
// access list for the user alone). A later run that finds its path in a record opens it again
// without following a link at its name (on Windows, a reparse point), and uses it only when it is
// a folder of the user's own that no one else may enter, with the identity the record gives.
// Every file in it is then made, opened and removed relative to the held folder, never through a
// path another user could swap; the folder itself is removed only while its parent's entry is
// still the held folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/open_result.h"

namespace quill::platform {

class PrivateFolder {
 public:
  // Makes a new folder in `parent`, named `prefix` and a unique suffix. Throws FileError.
  static PrivateFolder create(const std::filesystem::path& parent, const std::string& prefix);

  // Opens the folder at `path` without following a link at its last component, and checks it: a
  // folder, owned by the user, with no access for anyone else, and, when given, of the `expected`
  // identity. Gives the FileError that says which check failed; nothing in it is read then.
  static OpenResult<PrivateFolder> open(const std::filesystem::path& path,
                                        std::optional<File::Identity> expected = std::nullopt);

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }
  // False once the folder was removed (or moved from).
  bool isOpen() const { return handle_ != kNoHandle; }
  // Device and inode (volume serial and file index on Windows), as File::identity() gives them.
  File::Identity identity() const { return identity_; }

  // Creates `name` (a plain name, no separators) in the folder, exclusively and readable and
  // writable by the user alone, opened for writing. Throws FileError.
  File createFile(const std::string& name);
  // Opens the regular file `name` in the folder, never through a link. Gives the reason when it
  // cannot (a link, a folder or anything else at the name included).
  OpenResult<File> openFile(const std::string& name, OpenMode mode);
  // Removes the entry `name` (a link goes, never what it points to). Throws FileError; a name
  // already gone is no error.
  void removeFile(const std::string& name);
  // The names of the folder's entries, "." and ".." left out. Throws FileError.
  std::vector<std::string> entryNames() const;
  // Puts the folder's entries (new and removed names) on the disk. Throws FileError.
  void sync();

  // Removes the folder, which must be empty by now, from its parent: only while the parent's entry
  // of that name is still this folder. The folder is let go either way. Throws FileError.
  void removeEmptyFolder();

 private:
  using NativeHandle = std::intptr_t;
  static constexpr NativeHandle kNoHandle = -1;
  PrivateFolder(std::filesystem::path path, NativeHandle handle, File::Identity identity)
      : path_(std::move(path)), handle_(handle), identity_(identity) {}
  void closeQuietly() noexcept;

  std::filesystem::path path_;
  NativeHandle handle_ = kNoHandle;
  File::Identity identity_{};
};

}  // namespace quill::platform
