#pragma once
// The file class under the image, the patch loader and the temporary files.
//
// Windows opens files with sharing modes (deny none, deny write, ...). POSIX has no counterpart:
// other processes can always open a file we hold open, so no sharing mode is emulated here.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/file_error.h"

namespace quill::platform {

enum class OpenMode {
  ReadWriteExisting,  // the file must exist; never created or truncated
  ReadOnly,           // the file must exist
  CreateWrite,        // created, or truncated when it exists
  CreateExclusive,    // created for writing; fails if anything, a link included, has the name
};

class File {
 public:
  // Opens the file or throws FileError.
  File(std::filesystem::path path, OpenMode mode);
  // Opens the file, or gives nothing when it cannot be opened (no exception).
  static std::optional<File> tryOpen(std::filesystem::path path, OpenMode mode);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const { return descriptor_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

  void seek(std::uint64_t offset);
  std::uint64_t position() const { return position_; }
  // Reads up to bytes.size() bytes; fewer only at the end of the file.
  std::size_t read(std::span<std::uint8_t> bytes);
  // Writes every byte or throws; a short write counts as a full disk.
  void write(std::span<const std::uint8_t> bytes);
  std::uint64_t length() const;
  // Waits until the file's contents are on the disk.
  void sync();
  // Closes the file; a failure to close is reported. Destruction closes silently.
  void close();

 private:
  File() = default;
  void requireOpen(const char* operation) const;

  std::filesystem::path path_;
  int descriptor_ = -1;
  std::uint64_t position_ = 0;
};

// Opens the path with the mode and closes it again at once: tells whether it can be opened.
bool canOpenFile(const std::filesystem::path& path, OpenMode mode);

// Deletes a file by path, or throws FileError.
void removeFile(const std::filesystem::path& path);

// Gives the file `from` the name `to` in one step, replacing any file of that name, or throws
// FileError. Both lie in one folder: a reader sees the old file or the new one, never a part.
void renameFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Waits until the folder's entries (files created, renamed or removed in it) are on the disk.
void syncFolder(const std::filesystem::path& folder);

}  // namespace quill::platform
