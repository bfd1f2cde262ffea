#pragma once
// The file class under the image, the patch loader and the temporary files.
//
// Windows opens files with sharing modes (deny none, deny write, ...). POSIX has no counterpart:
// other processes can always open a file we hold open. On Windows every file is opened sharing
// reading, writing and deleting, so that it behaves as on POSIX: the patch can be read while
// another program has it open, and a working copy can be renamed over an image we hold open.
//
// Names given as std::string are UTF-8.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_error.h"
#include "platform/open_result.h"

namespace quill::platform {

enum class OpenMode {
  ReadWriteExisting,  // the file must exist; never created or truncated
  ReadOnly,           // the file must exist
  CreateWrite,        // created, or truncated when it exists
  CreateExclusive,    // created for writing; fails if anything, a link included, has the name
};

// What a path must name for an open to succeed. The open never waits (a FIFO without a writer, a
// terminal), and what it opened is judged through the open descriptor: anything else (a FIFO, a
// socket, a device, a folder) is refused with a reason that says what it is.
enum class Accept {
  RegularFile,
  RegularFileOrBlockDevice,  // reading a disc straight from its drive: check and verify only
};

class File {
 public:
  // Opens the file or throws the FileError that tryOpen gives.
  File(std::filesystem::path path, OpenMode mode, Accept accept = Accept::RegularFile);
  // Opens the file, or gives the FileError that says why it cannot be opened (no exception).
  static OpenResult<File> tryOpen(std::filesystem::path path, OpenMode mode, Accept accept = Accept::RegularFile);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const { return handle_ != kNoHandle; }
  const std::filesystem::path& path() const { return path_; }

  void seek(std::uint64_t offset);
  std::uint64_t position() const { return position_; }
  // Reads up to bytes.size() bytes; fewer only at the end of the file.
  std::size_t read(std::span<std::uint8_t> bytes);
  // Writes every byte or throws; a short write counts as a full disk.
  void write(std::span<const std::uint8_t> bytes);
  std::uint64_t length() const;
  // Closes the file; a failure to close is reported. Destruction closes silently.
  void close();

  // Which file this is, whatever path named it: two paths name one file when these are equal.
  struct Identity {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const Identity&) const = default;
  };
  Identity identity() const;
  bool isRegularFile() const;
  // True when the file belongs to the user the program runs as. On Windows, where the access list
  // (not the owner) decides who may remove it, always true: a removal it forbids fails instead.
  bool isOwnedByUser() const;

  // Takes the exclusive advisory lock without waiting: false when another open file holds it.
  // The lock goes with the descriptor, so closing the file (or the process ending) releases it.
  // On Windows it is a lock on one byte far past any data, so that it blocks no reader.
  bool tryLockExclusive();
  // True when `path` still names this open file (its device and inode): after taking the lock, a
  // run checks that the file it locked is still the one the path names, not one renamed away.
  bool isNamedBy(const std::filesystem::path& path) const;
  // Opens this same file again, not by its path, with another access: whatever has taken the
  // path's place since, this is the file that was opened (and locked). Throws FileError.
  File reopen(OpenMode mode) const;

  // Puts the file's data on the disk before returning (and reports write-back errors).
  void syncData();
  // Asks the system to start writing bytes [offset, offset + length) to the disk, without waiting
  // for it, so that a later syncData has less left to wait for. Promises nothing: its errors are
  // the ones syncData reports. Where the system has no such request (Windows), nothing is done.
  void startWriteBack(std::uint64_t offset, std::uint64_t length);
  // Sets the length; growing leaves a hole that reads as zeros.
  void setLength(std::uint64_t length);
  // Gives the file the access rights of `other` and, where allowed, its owner and group: on POSIX
  // the mode bits, on Windows the access list (with its protection from the folder's entries).
  void copyPermissionsFrom(const File& other);
  // Gives this file, created private, the permissions a new file gets by default (the user's
  // file mode mask), through the open file: a name swapped meanwhile changes nothing else. On
  // Windows it already has its folder's permissions: nothing is done there.
  void giveDefaultPermissions();

  // Makes this (empty) file share all of `source`'s extents, on filesystems that can (btrfs, XFS,
  // bcachefs): false where they cannot (always on Windows), and nothing is changed then.
  bool cloneFrom(const File& source);
  // Copies bytes [offset, offset + length) of `source` to the same offsets of this file inside the
  // kernel where it can, leaving the source's holes as holes. betweenPieces is called between
  // pieces of at most a few MiB and may throw to stop the copy.
  void copyRangeFrom(const File& source, std::uint64_t offset, std::uint64_t length,
                     const std::function<void()>& betweenPieces = {});

  // Creates a new file, readable and writable by its owner alone, in `folder` with a name made of
  // `prefix` and a unique suffix, exclusively. Throws FileError.
  static File createUnique(const std::filesystem::path& folder, const std::string& prefix);

 private:
  // Opens and creates files relative to the folder it holds.
  friend class PrivateFolder;
  File() = default;
  void requireOpen(const char* operation) const;

  // The system's handle of the open file: a descriptor on POSIX, a HANDLE on Windows.
  using NativeHandle = std::intptr_t;
  static constexpr NativeHandle kNoHandle = -1;

  // The system's part of read and write: one call at `offset`, retried when interrupted. readAt
  // gives 0 at the end of the file; both throw FileError on an error.
  std::size_t readAt(std::span<std::uint8_t> bytes, std::uint64_t offset) const;
  std::size_t writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset);
  // Writes every byte at `offset` (a short write counts as a full disk); the position stays.
  void writeAllAt(std::span<const std::uint8_t> bytes, std::uint64_t offset);
  // Copies the next piece of [offset, end) of `source` to the same offsets through `buffer`, where
  // the system cannot copy inside the kernel; gives how many bytes it copied.
  std::size_t copyPieceThroughMemory(const File& source, std::uint64_t offset, std::uint64_t end,
                                     std::vector<std::uint8_t>& buffer);
  static constexpr std::uint64_t kCopyPiece = 8 * 1024 * 1024;
  // Closes an open handle, ignoring any error (destruction and move assignment).
  static void closeQuietly(NativeHandle handle) noexcept;

  std::filesystem::path path_;
  NativeHandle handle_ = kNoHandle;
  std::uint64_t position_ = 0;
};

// Opens the path with the mode and closes it again at once: tells whether it can be opened.
bool canOpenFile(const std::filesystem::path& path, OpenMode mode, Accept accept = Accept::RegularFile);
// The same, with the system's reason when it cannot ("No such file or directory", "is a FIFO,
// not a file"), or nothing.
std::optional<std::string> whyCannotOpen(const std::filesystem::path& path, OpenMode mode,
                                         Accept accept = Accept::RegularFile);

// Gives a file created private the permissions that a new file gets by default (the user's file
// mode mask), for a file made to be shared. On Windows it already has its folder's permissions.
void giveDefaultPermissions(const std::filesystem::path& path);

// Deletes a file by path, or throws FileError.
void removeFile(const std::filesystem::path& path);

// True when anything, a dangling link included, has the name.
bool pathExists(const std::filesystem::path& path);

// What a path names, looked at without opening it: through links, or the link itself.
enum class PathKind { Missing, RegularFile, Folder, SymbolicLink, Other };
enum class Links { Follow, DoNotFollow };
// Missing also when a folder on the way is missing or is a file. Throws FileError when the
// system cannot tell (a folder on the way that may not be entered, say).
PathKind pathKind(const std::filesystem::path& path, Links links = Links::Follow);
// The same in the system's own kinds, for words that name it ("a FIFO"): not_found when nothing has
// the name. Throws FileError when the system cannot tell.
std::filesystem::file_type entryType(const std::filesystem::path& path, Links links = Links::Follow);
// The length of the file a path names (through links), looked at without opening it; throws
// FileError when the system cannot tell.
std::uint64_t fileLength(const std::filesystem::path& path);
// True when both paths name the same file or folder (through links); false when either names
// nothing. Throws FileError when the system cannot tell.
bool sameFile(const std::filesystem::path& first, const std::filesystem::path& second);
// The path with every symbolic link resolved, for a file that exists; throws FileError otherwise.
std::filesystem::path resolvedPath(const std::filesystem::path& path);
// The names in `folder` that start with `prefix`, as paths.
std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix);

// Whether a file can be renamed over while it is open. Windows (before the POSIX rename of recent
// NTFS, and Wine) refuses, so the caller closes `to` first there.
#ifdef _WIN32
inline constexpr bool kRenamesOverOpenFiles = false;
#else
inline constexpr bool kRenamesOverOpenFiles = true;
#endif

// Renames `from` over `to` in one step: whoever opens `to` sees the old file or the new one.
void renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Gives an existing file a second name; fails if the name is taken.
void createHardLink(const std::filesystem::path& existing, const std::filesystem::path& link);
// Puts the folder's entries (a rename, a new name) on the disk. On Windows the rename itself is
// written through, and a folder cannot be flushed: nothing is done there.
void syncFolder(const std::filesystem::path& folder);
// The bytes that an unprivileged user may still write on the folder's filesystem.
std::uint64_t freeSpace(const std::filesystem::path& folder);

}  // namespace quill::platform
