#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/fault_injection.h"

namespace quill::platform {
namespace {

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadWriteExisting: return O_RDWR;
    case OpenMode::ReadOnly: return O_RDONLY;
    case OpenMode::CreateWrite: return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::CreateExclusive: return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  }
  return O_RDONLY;
}

bool creates(OpenMode mode) {
  return mode == OpenMode::CreateWrite || mode == OpenMode::CreateExclusive;
}

const char* openOperation(OpenMode mode) { return creates(mode) ? "create" : "open"; }

// Opens the path; gives the descriptor, or the errno of the failure.
std::pair<int, int> openDescriptor(const std::filesystem::path& path, OpenMode mode) {
  if (auto fault = injectedFault(creates(mode) ? FileOperation::Create : FileOperation::Open, path)) {
    return {-1, *fault};
  }
  const mode_t permissions = mode == OpenMode::CreateExclusive ? 0600 : 0666;
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), openFlags(mode) | O_CLOEXEC, permissions);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return {-1, errno};
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(descriptor);
    return {-1, error};
  }
  return {descriptor, 0};
}

}  // namespace

File::File(std::filesystem::path path, OpenMode mode) : path_(std::move(path)) {
  auto [descriptor, error] = openDescriptor(path_, mode);
  if (descriptor < 0) throw FileError(openOperation(mode), path_, error);
  descriptor_ = descriptor;
}

std::optional<File> File::tryOpen(std::filesystem::path path, OpenMode mode) {
  auto [descriptor, error] = openDescriptor(path, mode);
  if (descriptor < 0) return std::nullopt;
  File file;
  file.path_ = std::move(path);
  file.descriptor_ = descriptor;
  return file;
}

File::File(File&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      position_(other.position_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    path_ = std::move(other.path_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    position_ = other.position_;
  }
  return *this;
}

File::~File() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void File::requireOpen(const char* operation) const {
  if (descriptor_ < 0) throw FileError(operation, path_, "the file is not open");
}

void File::seek(std::uint64_t offset) {
  requireOpen("seek in");
  if (auto fault = injectedFault(FileOperation::Seek, path_)) throw FileError("seek in", path_, *fault);
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) throw FileError("seek in", path_, EINVAL);
  position_ = offset;
}

std::size_t File::read(std::span<std::uint8_t> bytes) {
  requireOpen("read");
  if (auto fault = injectedFault(FileOperation::Read, path_)) throw FileError("read", path_, *fault);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::pread(descriptor_, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(position_ + done));
    if (count < 0) {
      if (errno == EINTR) continue;
      throw FileError("read", path_, errno);
    }
    if (count == 0) break;  // end of file
    done += static_cast<std::size_t>(count);
  }
  position_ += done;
  return done;
}

void File::write(std::span<const std::uint8_t> bytes) {
  requireOpen("write to");
  if (auto fault = injectedFault(FileOperation::Write, path_)) throw FileError("write to", path_, *fault);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::pwrite(descriptor_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(position_ + done));
    if (count < 0) {
      if (errno == EINTR) continue;
      throw FileError("write to", path_, errno);
    }
    if (count == 0) throw FileError("write to", path_, ENOSPC);
    done += static_cast<std::size_t>(count);
  }
  position_ += done;
}

std::uint64_t File::length() const {
  requireOpen("measure");
  if (auto fault = injectedFault(FileOperation::Length, path_)) throw FileError("measure", path_, *fault);
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) throw FileError("measure", path_, errno);
  return static_cast<std::uint64_t>(status.st_size);
}

void File::sync() {
  requireOpen("flush");
  if (auto fault = injectedFault(FileOperation::Sync, path_)) throw FileError("flush", path_, *fault);
  if (::fdatasync(descriptor_) != 0) throw FileError("flush", path_, errno);
}

void File::close() {
  if (descriptor_ < 0) return;
  const int descriptor = std::exchange(descriptor_, -1);
  if (auto fault = injectedFault(FileOperation::Close, path_)) {
    ::close(descriptor);
    throw FileError("close", path_, *fault);
  }
  if (::close(descriptor) != 0 && errno != EINTR) throw FileError("close", path_, errno);
}

bool canOpenFile(const std::filesystem::path& path, OpenMode mode) {
  return File::tryOpen(path, mode).has_value();
}

void removeFile(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::Remove, path)) throw FileError("delete", path, *fault);
  if (::unlink(path.c_str()) != 0) throw FileError("delete", path, errno);
}


void renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto fault = injectedFault(FileOperation::Rename, to)) throw FileError("rename " + from.string() + " to", to, *fault);
  if (::rename(from.c_str(), to.c_str()) != 0) throw FileError("rename " + from.string() + " to", to, errno);
}

void syncFolder(const std::filesystem::path& folder) {
  if (auto fault = injectedFault(FileOperation::Sync, folder)) throw FileError("flush the folder", folder, *fault);
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) throw FileError("flush the folder", folder, errno);
  const int result = ::fsync(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (result != 0) throw FileError("flush the folder", folder, error);
}

}  // namespace quill::platform
