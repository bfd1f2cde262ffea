#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/fault_injection.h"
#include "platform/file_kind.h"
#include "platform/open_attempt.h"

namespace quill::platform {
namespace {

// The descriptor kept in File's handle, which is wide enough for a Windows HANDLE: it was an int
// when it was stored.
int descriptorOf(std::intptr_t handle) { return static_cast<int>(handle); }

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadWriteExisting: return O_RDWR;
    case OpenMode::ReadOnly: return O_RDONLY;
    case OpenMode::CreateWrite: return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::CreateExclusive: return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  }
  return O_RDONLY;
}

std::optional<FileKind> unacceptedKind(mode_t type, Accept accept) {
  if (S_ISREG(type) || (S_ISBLK(type) && accept == Accept::RegularFileOrBlockDevice)) return std::nullopt;
  if (S_ISFIFO(type)) return FileKind::Fifo;
  if (S_ISSOCK(type)) return FileKind::Socket;
  if (S_ISCHR(type)) return FileKind::CharacterDevice;
  if (S_ISBLK(type)) return FileKind::BlockDevice;
  return FileKind::Other;
}

}  // namespace

// Opens the path without ever waiting (O_NONBLOCK: a FIFO opens at once, or fails with ENXIO when
// opened for writing with no reader) and judges what was opened through the descriptor.
OpenAttempt openOnSystem(const std::filesystem::path& path, OpenMode mode, Accept accept) {
  const mode_t permissions = mode == OpenMode::CreateExclusive ? 0600 : 0666;
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), openFlags(mode) | O_CLOEXEC | O_NONBLOCK, permissions);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    const int error = errno;
    // A FIFO or device that cannot be opened for writing: say what it is, not "No such device".
    struct stat status {};
    if (error == ENXIO && ::stat(path.c_str(), &status) == 0) {
      if (auto kind = unacceptedKind(status.st_mode, accept)) return OpenAttempt::failure(error, notAFileReason(*kind));
    }
    return OpenAttempt::failure(error);
  }
  // On each refusal below, the close of a descriptor that was only read from cannot lose data, and
  // the refusal is what the caller must hear.
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    return OpenAttempt::failure(error);
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    return OpenAttempt::failure(EISDIR);
  }
  if (auto kind = unacceptedKind(status.st_mode, accept)) {
    ::close(descriptor);
    return OpenAttempt::failure(EINVAL, notAFileReason(*kind));
  }
  // Reads and writes of what was accepted wait as usual.
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(descriptor);
    return OpenAttempt::failure(error);
  }
  return OpenAttempt::success(descriptor);
}

// For a file its owner did not close (a failure already on its way, or a file only read): what a
// written file has to say, syncData and File::close have said before the owner let it go.
void File::closeQuietly(NativeHandle handle) noexcept { ::close(descriptorOf(handle)); }

std::size_t File::readAt(std::span<std::uint8_t> bytes, std::uint64_t offset) const {
  for (;;) {
    const ssize_t count = ::pread(descriptorOf(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) throw FileError("read", path_, errno);
  }
}

std::size_t File::writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  for (;;) {
    const ssize_t count = ::pwrite(descriptorOf(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) throw FileError("write to", path_, errno);
  }
}

std::uint64_t File::length() const {
  requireOpen("measure");
  if (auto fault = injectedFault(FileOperation::Length, path_)) throw FileError("measure", path_, *fault);
  struct stat status {};
  if (::fstat(descriptorOf(handle_), &status) != 0) throw FileError("measure", path_, errno);
  if (S_ISBLK(status.st_mode)) {  // a disc in its drive: its size is the device's, not st_size
    std::uint64_t size = 0;
    if (::ioctl(descriptorOf(handle_), BLKGETSIZE64, &size) != 0) throw FileError("measure", path_, errno);
    return size;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

void File::close() {
  if (handle_ < 0) return;
  const int descriptor = descriptorOf(std::exchange(handle_, kNoHandle));
  if (auto fault = injectedFault(FileOperation::Close, path_)) {
    ::close(descriptor);  // the descriptor goes all the same; the injected fault is the one reported
    throw FileError("close", path_, *fault);
  }
  if (::close(descriptor) != 0 && errno != EINTR) throw FileError("close", path_, errno);
}

File::Identity File::identity() const {
  requireOpen("identify");
  struct stat status {};
  if (::fstat(descriptorOf(handle_), &status) != 0) throw FileError("identify", path_, errno);
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool File::isRegularFile() const {
  requireOpen("identify");
  struct stat status {};
  if (::fstat(descriptorOf(handle_), &status) != 0) throw FileError("identify", path_, errno);
  return S_ISREG(status.st_mode);
}

bool File::isOwnedByUser() const {
  requireOpen("identify");
  struct stat status {};
  if (::fstat(descriptorOf(handle_), &status) != 0) throw FileError("identify", path_, errno);
  return status.st_uid == ::geteuid();
}

bool File::tryLockExclusive() {
  requireOpen("lock");
  if (auto fault = injectedFault(FileOperation::Lock, path_)) throw FileError("lock", path_, *fault);
  while (::flock(descriptorOf(handle_), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    throw FileError("lock", path_, errno);
  }
  return true;
}

bool File::isNamedBy(const std::filesystem::path& path) const {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return false;
  const Identity self = identity();
  return self == Identity{static_cast<std::uint64_t>(named.st_dev), static_cast<std::uint64_t>(named.st_ino)};
}

File File::reopen(OpenMode mode) const {
  requireOpen("open");
  // The descriptor's own name under /proc reaches the open file itself, whatever has its path now.
  const std::filesystem::path self = "/proc/self/fd/" + std::to_string(handle_);
  File file(self, mode);
  if (file.identity() != identity()) throw FileError("open", path_, "the file changed while it was opened again");
  file.path_ = path_;
  return file;
}

void File::syncData() {
  requireOpen("write to");
  if (auto fault = injectedFault(FileOperation::Sync, path_)) throw FileError("write to", path_, *fault);
  while (::fdatasync(descriptorOf(handle_)) != 0) {
    if (errno != EINTR) throw FileError("write to", path_, errno);
  }
}

void File::startWriteBack(std::uint64_t offset, std::uint64_t length) {
  requireOpen("write to");
#ifdef __linux__
  // An error here is the disk's, and syncData reports it.
  ::sync_file_range(descriptorOf(handle_), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  static_cast<void>(offset);
  static_cast<void>(length);
#endif
}

void File::setLength(std::uint64_t length) {
  requireOpen("resize");
  if (auto fault = injectedFault(FileOperation::Resize, path_)) throw FileError("resize", path_, *fault);
  if (length > static_cast<std::uint64_t>(INT64_MAX)) throw FileError("resize", path_, EFBIG);
  while (::ftruncate(descriptorOf(handle_), static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) throw FileError("resize", path_, errno);
  }
}

void File::copyPermissionsFrom(const File& other) {
  requireOpen("set the permissions of");
  struct stat status {};
  if (::fstat(descriptorOf(other.handle_), &status) != 0) throw FileError("identify", other.path_, errno);
  // The owner can only be given away by a privileged user; the file then stays the caller's.
  if (::fchown(descriptorOf(handle_), status.st_uid, status.st_gid) != 0 && errno != EPERM) {
    throw FileError("set the owner of", path_, errno);
  }
  if (::fchmod(descriptorOf(handle_), status.st_mode & 07777) != 0) throw FileError("set the permissions of", path_, errno);
}

bool File::cloneFrom(const File& source) {
  requireOpen("write to");
  if (injectedFault(FileOperation::Copy, path_)) return false;
  return ::ioctl(descriptorOf(handle_), FICLONE, descriptorOf(source.handle_)) == 0;
}

void File::copyRangeFrom(const File& source, std::uint64_t offset, std::uint64_t length,
                         const std::function<void()>& betweenPieces) {
  requireOpen("write to");
  source.requireOpen("read");
  if (auto fault = injectedFault(FileOperation::Copy, path_)) throw FileError("write to", path_, *fault);
  std::vector<std::uint8_t> buffer;
  // Copies [from, to) with copy_file_range, or through memory where the kernel cannot.
  const auto copyData = [&](std::uint64_t from, std::uint64_t to) {
    bool inKernel = true;
    while (from < to) {
      if (betweenPieces) betweenPieces();
      if (inKernel) {
        off_t in = static_cast<off_t>(from);
        off_t out = static_cast<off_t>(from);
        const std::size_t wanted = static_cast<std::size_t>(std::min(kCopyPiece, to - from));
        const ssize_t count = ::copy_file_range(descriptorOf(source.handle_), &in, descriptorOf(handle_),
                                                &out, wanted, 0);
        if (count > 0) {
          from += static_cast<std::uint64_t>(count);
          continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
          throw FileError("write to", path_, errno);
        }
        inKernel = false;  // count 0 (a source that shrank) is settled by the copy through memory
      }
      from += copyPieceThroughMemory(source, from, to, buffer);
    }
  };
  const std::uint64_t end = offset + length;
  // Only the source's data is copied: its holes stay holes here too.
  while (offset < end) {
    const off_t data = ::lseek(descriptorOf(source.handle_), static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) return;  // nothing but a hole up to the end of the source
      if (errno != EINVAL) throw FileError("read", source.path_, errno);
      copyData(offset, end);  // no hole support
      return;
    }
    if (static_cast<std::uint64_t>(data) >= end) return;
    off_t hole = ::lseek(descriptorOf(source.handle_), data, SEEK_HOLE);
    if (hole < 0) throw FileError("read", source.path_, errno);
    const std::uint64_t pieceEnd = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), end);
    copyData(static_cast<std::uint64_t>(data), pieceEnd);
    offset = pieceEnd;
  }
}

File File::createUnique(const std::filesystem::path& folder, const std::string& prefix) {
  const std::filesystem::path pattern = folder / (prefix + "XXXXXX");
  if (auto fault = injectedFault(FileOperation::Create, pattern)) throw FileError("create", pattern, *fault);
  std::string name = pattern.string();
  const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) throw FileError("create", pattern, errno);
  File file;
  file.path_ = name;
  file.handle_ = descriptor;
  return file;
}

namespace {

// The process's file mode mask, read without changing it: umask() can only be read by setting it,
// and a file another thread creates meanwhile would get the wrong mode. Linux shows it in
// /proc/self/status; where it cannot be read, the usual 022 stands in.
mode_t fileModeMask() {
  constexpr mode_t kUsualMask = 022;
  std::unique_ptr<std::FILE, decltype(&std::fclose)> status(std::fopen("/proc/self/status", "re"), &std::fclose);
  if (!status) return kUsualMask;
  char line[256];
  while (std::fgets(line, sizeof line, status.get()) != nullptr) {
    unsigned mask = 0;
    if (std::sscanf(line, "Umask: %o", &mask) == 1) return static_cast<mode_t>(mask & 0777);
  }
  return kUsualMask;
}

}  // namespace

void giveDefaultPermissions(const std::filesystem::path& path) {
  if (::chmod(path.c_str(), 0666 & ~fileModeMask()) != 0) throw FileError("set the permissions of", path, errno);
}

void File::giveDefaultPermissions() {
  requireOpen("set the permissions of");
  if (::fchmod(static_cast<int>(handle_), 0666 & ~fileModeMask()) != 0) {
    throw FileError("set the permissions of", path_, errno);
  }
}

void removeFile(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::Remove, path)) throw FileError("delete", path, *fault);
  if (::unlink(path.c_str()) != 0) throw FileError("delete", path, errno);
}

}  // namespace quill::platform

namespace quill::platform {

bool pathExists(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

namespace {

// The device and inode of what the path names, through links: the same for every name of one file
// (another spelling, a symbolic link, a hard link). Nothing when the path names nothing.
std::optional<File::Identity> identityOf(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::Inspect, path)) throw FileError("look at", path, *fault);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;  // missing, or a file where a folder should be
    throw FileError("look at", path, error);
  }
  return File::Identity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

bool sameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
  // Both are looked at, so that a name the system cannot judge is an error even beside a missing one.
  const std::optional<File::Identity> one = identityOf(first);
  const std::optional<File::Identity> other = identityOf(second);
  return one && other && *one == *other;
}

std::filesystem::path resolvedPath(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) throw FileError("open", path, errno);
  return std::filesystem::path(resolved.get());
}

std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }  // a listing: nothing to lose
  };
  std::unique_ptr<DIR, CloseDirectory> directory(::opendir(folder.c_str()));
  if (!directory) throw FileError("list", folder, errno);
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(folder / name);
  }
  return found;
}

void renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto fault = injectedFault(FileOperation::Rename, to)) throw FileError("replace", to, *fault);
  if (::rename(from.c_str(), to.c_str()) != 0) throw FileError("replace", to, errno);
}

void createHardLink(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (auto fault = injectedFault(FileOperation::Link, link)) throw FileError("create", link, *fault);
  if (::link(existing.c_str(), link.c_str()) != 0) throw FileError("create", link, errno);
}

void syncFolder(const std::filesystem::path& folder) {
  if (auto fault = injectedFault(FileOperation::Sync, folder)) throw FileError("write to", folder, *fault);
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) throw FileError("open", folder, errno);
  const int result = ::fsync(descriptor);
  const int error = errno;
  ::close(descriptor);  // a folder opened read-only to flush it: fsync's result is the one that counts
  if (result != 0 && error != EINVAL) throw FileError("write to", folder, error);
}

std::uint64_t freeSpace(const std::filesystem::path& folder) {
  if (auto fault = injectedFault(FileOperation::FreeSpace, folder)) {
    if (*fault == ENOSPC) return 0;
    throw FileError("measure", folder, *fault);
  }
  struct statvfs status {};
  if (::statvfs(folder.c_str(), &status) != 0) throw FileError("measure", folder, errno);
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

}  // namespace quill::platform
