// What File does the same way on every system; the system's calls are in posix/ and win32/.
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/fault_injection.h"
#include "platform/file_kind.h"
#include "platform/open_attempt.h"

namespace quill::platform {

// FileKind::Other falls through to the general reason.
std::string notAFileReason(FileKind kind) {
  switch (kind) {
    case FileKind::Fifo: return "is a FIFO, not a file";
    case FileKind::Socket: return "is a socket, not a file";
    case FileKind::CharacterDevice: return "is a character device, not a file";
    case FileKind::BlockDevice: return "is a block device, not a file";
    case FileKind::Other: break;
  }
  return "is not a regular file";
}

// Failure comes back as a value, not a throw. The injected fault is consulted before the system
// call, so a test can fail an open without touching the disk. CreateWrite and CreateExclusive
// count as "create".
OpenResult<File> File::tryOpen(std::filesystem::path path, OpenMode mode, Accept accept) {
  const bool creates = mode == OpenMode::CreateWrite || mode == OpenMode::CreateExclusive;
  const char* operation = creates ? "create" : "open";
  if (auto fault = injectedFault(creates ? FileOperation::Create : FileOperation::Open, path)) {
    return FileError(operation, std::move(path), *fault);
  }
  OpenAttempt opened = openOnSystem(path, mode, accept);
  if (opened.handle == OpenAttempt::kFailed) {
    // With an empty refusal, the system error alone explains the failure.
    if (opened.refusal.empty()) return FileError(operation, std::move(path), opened.error);
    return FileError(operation, std::move(path), opened.error, std::move(opened.refusal));
  }
  File file;
  file.path_ = std::move(path);
  file.handle_ = opened.handle;
  return file;
}

// The throwing form: it opens through tryOpen, then moves the result into *this.
File::File(std::filesystem::path path, OpenMode mode, Accept accept) {
  OpenResult<File> opened = tryOpen(std::move(path), mode, accept);
  if (!opened) throw opened.error();
  *this = std::move(*opened);
}

// exchange leaves other holding kNoHandle, so other's destructor does not close the handle now
// owned here.
File::File(File&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)), position_(other.position_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The handle already held is closed before being overwritten. The self-move guard keeps a file
    // from closing its own handle.
    if (isOpen()) closeQuietly(handle_);
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kNoHandle);
    position_ = other.position_;
  }
  return *this;
}

File::~File() {
  if (isOpen()) closeQuietly(handle_);
}

void File::requireOpen(const char* operation) const {
  if (!isOpen()) throw FileError(operation, path_, "the file is not open");
}

void File::seek(std::uint64_t offset) {
  requireOpen("seek in");
  if (auto fault = injectedFault(FileOperation::Seek, path_)) throw FileError("seek in", path_, *fault);
  // seek only records the position that readAt and writeAt use later. An offset above INT64_MAX is
  // refused with EINVAL.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) throw FileError("seek in", path_, EINVAL);
  position_ = offset;
}

std::size_t File::read(std::span<std::uint8_t> bytes) {
  requireOpen("read");
  if (auto fault = injectedFault(FileOperation::Read, path_)) throw FileError("read", path_, *fault);
  std::size_t done = 0;
  // readAt may return fewer bytes than asked, so the loop keeps reading until the span is full or
  // a zero count marks the end of the file. A short count is returned at the end of the file.
  while (done < bytes.size()) {
    const std::size_t count = readAt(bytes.subspan(done), position_ + done);
    if (count == 0) break;  // end of file
    done += count;
  }
  position_ += done;
  return done;
}

void File::write(std::span<const std::uint8_t> bytes) {
  requireOpen("write to");
  if (auto fault = injectedFault(FileOperation::Write, path_)) throw FileError("write to", path_, *fault);
  // position_ moves only after every byte is written, so a throw leaves it where it was.
  writeAllAt(bytes, position_);
  position_ += bytes.size();
}

void File::writeAllAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t count = writeAt(bytes.subspan(done), offset + done);
    // A write that makes no progress is reported as ENOSPC rather than retried forever.
    if (count == 0) throw FileError("write to", path_, ENOSPC);
    done += count;
  }
}

std::size_t File::copyPieceThroughMemory(const File& source, std::uint64_t offset, std::uint64_t end,
                                         std::vector<std::uint8_t>& buffer) {
  // A piece is at most kCopyPiece bytes; with 10 bytes left before end, the buffer holds 10. The
  // bytes go to the same offset in this file. This needs offset < end.
  buffer.resize(static_cast<std::size_t>(std::min(kCopyPiece, end - offset)));
  const std::size_t count = source.readAt(buffer, offset);
  // A zero read means the source is shorter than end.
  if (count == 0) throw FileError("read", source.path_, "the file ended before the bytes to copy");
  writeAllAt(std::span(buffer).first(count), offset);
  return count;
}

bool canOpenFile(const std::filesystem::path& path, OpenMode mode, Accept accept) {
  return File::tryOpen(path, mode, accept).has_value();
}

std::optional<std::string> whyCannotOpen(const std::filesystem::path& path, OpenMode mode, Accept accept) {
  OpenResult<File> opened = File::tryOpen(path, mode, accept);
  // Both the open and the close must succeed for nothing to be returned; a failure of either gives
  // its reason.
  if (!opened) return opened.error().reason();
  try {
    opened->close();
  } catch (const FileError& error) {
    return error.reason();
  }
  return std::nullopt;
}

std::filesystem::file_type entryType(const std::filesystem::path& path, Links links) {
  if (auto fault = injectedFault(FileOperation::Inspect, path)) throw FileError("look at", path, *fault);
  std::error_code error;
  const std::filesystem::file_status status =
      links == Links::Follow ? std::filesystem::status(path, error) : std::filesystem::symlink_status(path, error);
  // A missing name (or a file where a folder should be on the way) is an answer, not an error.
  if (status.type() == std::filesystem::file_type::none) throw FileError("look at", path, error);
  return status.type();
}

PathKind pathKind(const std::filesystem::path& path, Links links) {
  switch (entryType(path, links)) {
    case std::filesystem::file_type::not_found: return PathKind::Missing;
    case std::filesystem::file_type::regular: return PathKind::RegularFile;
    case std::filesystem::file_type::directory: return PathKind::Folder;
    case std::filesystem::file_type::symlink: return PathKind::SymbolicLink;
    default: return PathKind::Other;
  }
}

std::uint64_t fileLength(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::Inspect, path)) throw FileError("measure", path, *fault);
  std::error_code error;
  // A missing path or a folder sets error, and so is thrown as a FileError.
  const std::uintmax_t length = std::filesystem::file_size(path, error);
  if (error) throw FileError("measure", path, error);
  return length;
}

}  // namespace quill::platform
