#include "platform/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_error.h"
#include "platform/path_text.h"

namespace quill::platform {
namespace {

int descriptorOf(std::intptr_t handle) { return static_cast<int>(handle); }

File::Identity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// A name inside the folder is one component: no separator, not "." or "..".
void requirePlainName(const std::filesystem::path& folder, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    throw FileError("open", folder / pathFromText(name), "is not a plain name inside the folder");
  }
}

// Opens the folder at `path` without following a link at its name, and without waiting.
int openFolderNoFollow(const std::filesystem::path& path) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

}  // namespace

PrivateFolder PrivateFolder::create(const std::filesystem::path& parent, const std::string& prefix) {
  const std::filesystem::path pattern = parent / pathFromText(prefix + "XXXXXX");
  if (auto fault = injectedFault(FileOperation::CreateDirectory, pattern)) {
    throw FileError("create the folder", pattern, *fault);
  }
  std::string name = pattern.string();
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkdtemp makes the folder with mode 0700, under a name nobody had.
  if (::mkdtemp(buffer.data()) == nullptr) throw FileError("create the folder", pattern, errno);
  const std::filesystem::path path(buffer.data());
  const int descriptor = openFolderNoFollow(path);
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
    const int error = errno;
    // The failure to open it is the one to report: a close of a folder never used loses nothing,
    // and an empty folder that stays under its random name is harmless.
    if (descriptor >= 0) ::close(descriptor);
    ::rmdir(path.c_str());
    throw FileError("open the folder", path, error);
  }
  return PrivateFolder(path, descriptor, identityOf(status));
}

OpenResult<PrivateFolder> PrivateFolder::open(const std::filesystem::path& path,
                                              std::optional<File::Identity> expected) {
  if (auto fault = injectedFault(FileOperation::Open, path)) return FileError("open the folder", path, *fault);
  const int descriptor = openFolderNoFollow(path);
  if (descriptor < 0) {
    const int error = errno;
    // ELOOP or ENOTDIR: a link at the name (which of the two depends on what it names), or
    // anything else that is not a folder. Only looked at, to say which.
    if (error == ELOOP || error == ENOTDIR) {
      struct stat status {};
      if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        return FileError("open the folder", path, error, "is a symbolic link, not the run's folder");
      }
      return FileError("open the folder", path, error, "is not a folder");
    }
    return FileError("open the folder", path, error);
  }
  PrivateFolder folder(path, descriptor, {});
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return FileError("open the folder", path, errno);
  folder.identity_ = identityOf(status);
  if (!S_ISDIR(status.st_mode)) return FileError("open the folder", path, ENOTDIR, "is not a folder");
  if (status.st_uid != ::geteuid()) {
    return FileError("open the folder", path, EPERM, "belongs to another user");
  }
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return FileError("open the folder", path, EPERM, "others may enter it");
  }
  if (expected && folder.identity_ != *expected) {
    return FileError("open the folder", path, ESTALE, "is not the folder that was recorded");
  }
  return folder;
}


// A folder's descriptor holds no data of its own: sync() flushes its entries, and its close has
// nothing to report.
void PrivateFolder::closeQuietly() noexcept {
  if (handle_ != kNoHandle) ::close(descriptorOf(std::exchange(handle_, kNoHandle)));
}

File PrivateFolder::createFile(const std::string& name) {
  requirePlainName(path_, name);
  const std::filesystem::path path = path_ / pathFromText(name);
  if (auto fault = injectedFault(FileOperation::Create, path)) throw FileError("create", path, *fault);
  int descriptor;
  do {
    descriptor = ::openat(descriptorOf(handle_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) throw FileError("create", path, errno);
  File file;
  file.path_ = path;
  file.handle_ = descriptor;
  return file;
}

OpenResult<File> PrivateFolder::openFile(const std::string& name, OpenMode mode) {
  requirePlainName(path_, name);
  const std::filesystem::path path = path_ / pathFromText(name);
  if (auto fault = injectedFault(FileOperation::Open, path)) return FileError("open", path, *fault);
  if (mode != OpenMode::ReadOnly && mode != OpenMode::ReadWriteExisting) {
    return FileError("open", path, EINVAL, "files in the folder are created with createFile");
  }
  const int access = mode == OpenMode::ReadOnly ? O_RDONLY : O_RDWR;
  int descriptor;
  do {
    descriptor = ::openat(descriptorOf(handle_), name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    const int error = errno;
    if (error == ELOOP) return FileError("open", path, error, "is a symbolic link, not a file of the run's");
    return FileError("open", path, error);
  }
  File file;
  file.path_ = path;
  file.handle_ = descriptor;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return FileError("open", path, errno);
  if (!S_ISREG(status.st_mode)) return FileError("open", path, EINVAL, "is not a regular file");
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return FileError("open", path, errno);
  return file;
}

void PrivateFolder::removeFile(const std::string& name) {
  requirePlainName(path_, name);
  const std::filesystem::path path = path_ / pathFromText(name);
  if (auto fault = injectedFault(FileOperation::Remove, path)) throw FileError("delete", path, *fault);
  // unlinkat without AT_REMOVEDIR removes the entry itself: a link goes, never what it names.
  if (::unlinkat(descriptorOf(handle_), name.c_str(), 0) != 0 && errno != ENOENT) {
    throw FileError("delete", path, errno);
  }
}

std::vector<std::string> PrivateFolder::entryNames() const {
  if (auto fault = injectedFault(FileOperation::Inspect, path_)) throw FileError("list", path_, *fault);
  // fdopendir takes the descriptor it is given: a duplicate, so that the folder stays held.
  const int duplicate = ::fcntl(descriptorOf(handle_), F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) throw FileError("list", path_, errno);
  DIR* listing = ::fdopendir(duplicate);
  if (listing == nullptr) {
    const int error = errno;
    ::close(duplicate);  // a duplicate never used: the failure to list is the one to report
    throw FileError("list", path_, error);
  }
  ::rewinddir(listing);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);  // a listing: the error that counts is readdir's, kept above
  if (error != 0) throw FileError("list", path_, error);
  return names;
}

void PrivateFolder::sync() {
  if (auto fault = injectedFault(FileOperation::Sync, path_)) throw FileError("write to", path_, *fault);
  if (::fsync(descriptorOf(handle_)) != 0 && errno != EINVAL) throw FileError("write to", path_, errno);
}

void PrivateFolder::removeEmptyFolder() {
  const std::filesystem::path parent = path_.parent_path();
  const std::string name = pathText(path_.filename());
  if (auto fault = injectedFault(FileOperation::Remove, path_)) {
    closeQuietly();
    throw FileError("delete", path_, *fault);
  }
  const int parentDescriptor = openFolderNoFollow(parent.empty() ? std::filesystem::path(".") : parent);
  if (parentDescriptor < 0) {
    const int error = errno;
    closeQuietly();
    throw FileError("delete", path_, error);
  }
  // The parent's entry must still be the held folder: a folder swapped in under its name is
  // somebody else's. A link swapped in after this look is not removed by AT_REMOVEDIR (ENOTDIR),
  // and only an empty folder ever is.
  struct stat status {};
  int error = 0;
  if (::fstatat(parentDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
  } else if (!S_ISDIR(status.st_mode) || identityOf(status) != identity_) {
    error = ESTALE;
  } else if (::unlinkat(parentDescriptor, name.c_str(), AT_REMOVEDIR) != 0) {
    error = errno;
  }
  ::close(parentDescriptor);  // the parent was only looked into: unlinkat's result is the one kept
  closeQuietly();
  if (error == ESTALE) throw FileError("delete", path_, error, "its name now belongs to another folder");
  if (error != 0 && error != ENOENT) throw FileError("delete", path_, error);
}

}  // namespace quill::platform
