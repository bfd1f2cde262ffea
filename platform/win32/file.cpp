#include "platform/file.h"

#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_kind.h"
#include "platform/open_attempt.h"
#include "platform/path_text.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/private_security.h"
#include "platform/win32/system_error.h"

namespace quill::platform {
namespace {

// Every file shares everything, as on POSIX (see file.h).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Removal with POSIX semantics (Windows 10 on): the name goes at once, even while the file is open
// elsewhere. Spelt out here because the headers show it only to programs that require Windows 10.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
struct DispositionInfoEx {
  DWORD flags;
};

// ReadFile and WriteFile take at most a DWORD of bytes; pieces stay well below.
constexpr std::size_t kLargestTransfer = 64 * 1024 * 1024;

// The lock is one byte this far into the file, past any image, so that it never blocks a read.
constexpr std::uint64_t kLockOffset = 0x7FFF'FFFF'0000'0000ull;

HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t fromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

}  // namespace

// Opens the path and judges what was opened through the handle: only a file on a disk
// (FILE_TYPE_DISK) is accepted, never a pipe, a console or a device such as NUL. A disk's device
// (\\.\PhysicalDrive0) is FILE_TYPE_DISK as a file is: `accept` changes nothing here.
OpenAttempt openOnSystem(const std::filesystem::path& path, OpenMode mode, Accept) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::ReadWriteExisting: access = GENERIC_READ | GENERIC_WRITE; break;
    case OpenMode::ReadOnly: break;
    case OpenMode::CreateWrite: access = GENERIC_READ | GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    case OpenMode::CreateExclusive: access = GENERIC_READ | GENERIC_WRITE; disposition = CREATE_NEW; break;
  }
  // DELETE access lets the file be renamed while open, as POSIX allows.
  if (access & GENERIC_WRITE) access |= DELETE;
  // FILE_FLAG_OPEN_REPARSE_POINT: an exclusive create never follows a link that has the name.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (mode == OpenMode::CreateExclusive ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder's name opens as "access denied"; say what it is, as POSIX does.
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return OpenAttempt::failure(EISDIR);
      }
    }
    return OpenAttempt::failure(win32::errnoFor(error));
  }
  const DWORD type = ::GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    ::CloseHandle(handle);  // never read or written: the refusal is what the caller must hear
    const FileKind kind = type == FILE_TYPE_PIPE   ? FileKind::Fifo
                          : type == FILE_TYPE_CHAR ? FileKind::CharacterDevice
                                                   : FileKind::Other;
    return OpenAttempt::failure(EINVAL, notAFileReason(kind));
  }
  return OpenAttempt::success(fromHandle(handle));
}

namespace {

BY_HANDLE_FILE_INFORMATION informationOf(HANDLE handle, const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) throw FileError("identify", path, win32::lastError());
  return information;
}

}  // namespace

// For a file its owner did not close (a failure already on its way, or a file only read): what a
// written file has to say, syncData and File::close have said before the owner let it go.
void File::closeQuietly(NativeHandle handle) noexcept { ::CloseHandle(toHandle(handle)); }

std::size_t File::readAt(std::span<std::uint8_t> bytes, std::uint64_t offset) const {
  OVERLAPPED overlapped = at(offset);
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min(bytes.size(), kLargestTransfer));
  if (!::ReadFile(toHandle(handle_), bytes.data(), wanted, &count, &overlapped)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    throw FileError("read", path_, win32::lastError());
  }
  return count;
}

std::size_t File::writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  OVERLAPPED overlapped = at(offset);
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min(bytes.size(), kLargestTransfer));
  if (!::WriteFile(toHandle(handle_), bytes.data(), wanted, &count, &overlapped)) {
    throw FileError("write to", path_, win32::lastError());
  }
  return count;
}

std::uint64_t File::length() const {
  requireOpen("measure");
  if (auto fault = injectedFault(FileOperation::Length, path_)) throw FileError("measure", path_, *fault);
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(toHandle(handle_), &size)) return static_cast<std::uint64_t>(size.QuadPart);
  // A volume or disk opened as \\.\X: has no file size: its length is asked of the device.
  GET_LENGTH_INFORMATION device{};
  DWORD returned = 0;
  if (::DeviceIoControl(toHandle(handle_), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &device, sizeof device, &returned,
                        nullptr)) {
    return static_cast<std::uint64_t>(device.Length.QuadPart);
  }
  throw FileError("measure", path_, win32::lastError());
}

void File::close() {
  if (handle_ == kNoHandle) return;
  HANDLE handle = toHandle(std::exchange(handle_, kNoHandle));
  if (auto fault = injectedFault(FileOperation::Close, path_)) {
    ::CloseHandle(handle);  // the handle goes all the same; the injected fault is the one reported
    throw FileError("close", path_, *fault);
  }
  if (!::CloseHandle(handle)) throw FileError("close", path_, win32::lastError());
}

File::Identity File::identity() const {
  requireOpen("identify");
  const BY_HANDLE_FILE_INFORMATION information = informationOf(toHandle(handle_), path_);
  return {information.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

bool File::isOwnedByUser() const {
  requireOpen("identify");
  return true;
}

bool File::isRegularFile() const {
  requireOpen("identify");
  const BY_HANDLE_FILE_INFORMATION information = informationOf(toHandle(handle_), path_);
  return (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
         ::GetFileType(toHandle(handle_)) == FILE_TYPE_DISK;
}

bool File::tryLockExclusive() {
  requireOpen("lock");
  if (auto fault = injectedFault(FileOperation::Lock, path_)) throw FileError("lock", path_, *fault);
  OVERLAPPED overlapped = at(kLockOffset);
  if (::LockFileEx(toHandle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapped)) {
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  throw FileError("lock", path_, win32::systemError(error));
}

bool File::isNamedBy(const std::filesystem::path& path) const {
  const auto named = File::tryOpen(path, OpenMode::ReadOnly);
  return named && named->identity() == identity();
}

File File::reopen(OpenMode mode) const {
  requireOpen("open");
  DWORD access = GENERIC_READ;
  if (mode != OpenMode::ReadOnly) access |= GENERIC_WRITE | DELETE;
  HANDLE handle = ::ReOpenFile(toHandle(handle_), access, kShareAll, 0);
  if (handle == INVALID_HANDLE_VALUE) throw FileError("open", path_, win32::lastError());
  File file;
  file.path_ = path_;
  file.handle_ = fromHandle(handle);
  return file;
}

void File::syncData() {
  requireOpen("write to");
  if (auto fault = injectedFault(FileOperation::Sync, path_)) throw FileError("write to", path_, *fault);
  if (!::FlushFileBuffers(toHandle(handle_))) {
    // A file opened for reading only has nothing of ours to flush.
    if (::GetLastError() != ERROR_ACCESS_DENIED) throw FileError("write to", path_, win32::lastError());
  }
}

void File::startWriteBack(std::uint64_t, std::uint64_t) { requireOpen("write to"); }

void File::setLength(std::uint64_t length) {
  requireOpen("resize");
  if (auto fault = injectedFault(FileOperation::Resize, path_)) throw FileError("resize", path_, *fault);
  if (length > static_cast<std::uint64_t>(INT64_MAX)) throw FileError("resize", path_, EFBIG);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!::SetFileInformationByHandle(toHandle(handle_), FileEndOfFileInfo, &end, sizeof(end))) {
    throw FileError("resize", path_, win32::lastError());
  }
}

void File::copyPermissionsFrom(const File& other) {
  requireOpen("set the permissions of");
  other.requireOpen("identify");
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL accessList = nullptr;
  PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
  DWORD error = ::GetSecurityInfo(toHandle(other.handle_), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, &group, &accessList, nullptr, &rawDescriptor);
  if (error != ERROR_SUCCESS) throw FileError("identify", other.path_, win32::systemError(error));
  const std::unique_ptr<void, win32::LocalFreer> descriptor(rawDescriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(descriptor.get(), &control, &revision)) {
    throw FileError("identify", other.path_, win32::lastError());
  }
  // The handle this file was opened with may not change its descriptor: one that may.
  const win32::OwnedHandle writable(::ReOpenFile(toHandle(handle_), READ_CONTROL | WRITE_DAC | WRITE_OWNER, kShareAll, 0));
  if (writable.get() == INVALID_HANDLE_VALUE) throw FileError("set the permissions of", path_, win32::lastError());
  // The owner can only be given away by a privileged user; the file then stays the caller's.
  error = ::SetSecurityInfo(writable.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                            owner, group, nullptr, nullptr);
  if (error != ERROR_SUCCESS && error != ERROR_INVALID_OWNER && error != ERROR_INVALID_PRIMARY_GROUP &&
      error != ERROR_ACCESS_DENIED && error != ERROR_PRIVILEGE_NOT_HELD) {
    throw FileError("set the owner of", path_, win32::systemError(error));
  }
  // The access list as the original has it: its own entries, and those it takes from the folder
  // (the same folder, so the same ones) unless it is protected from them.
  const DWORD inheritance =
      (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
  error = ::SetSecurityInfo(writable.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inheritance, nullptr, nullptr,
                            accessList, nullptr);
  // A filesystem without access lists (FAT, exFAT) has none to keep.
  if (error != ERROR_SUCCESS && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
    throw FileError("set the permissions of", path_, win32::systemError(error));
  }
}

bool File::cloneFrom(const File& source) {
  requireOpen("write to");
  source.requireOpen("read");
  return false;
}

void File::copyRangeFrom(const File& source, std::uint64_t offset, std::uint64_t length,
                         const std::function<void()>& betweenPieces) {
  requireOpen("write to");
  source.requireOpen("read");
  if (auto fault = injectedFault(FileOperation::Copy, path_)) throw FileError("write to", path_, *fault);
  const std::uint64_t end = offset + length;
  std::vector<std::uint8_t> buffer;
  while (offset < end) {
    if (betweenPieces) betweenPieces();
    offset += copyPieceThroughMemory(source, offset, end, buffer);
  }
}

File File::createUnique(const std::filesystem::path& folder, const std::string& prefix) {
  const std::filesystem::path pattern = folder / pathFromText(prefix + "XXXXXX");
  if (auto fault = injectedFault(FileOperation::Create, pattern)) throw FileError("create", pattern, *fault);
  win32::PrivateSecurity security(pattern);
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path path = folder / (pathFromText(prefix).native() + win32::uniqueSuffix());
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                                  security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      File file;
      file.path_ = path;
      file.handle_ = fromHandle(handle);
      return file;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS || attempt == 100) {
      throw FileError("create", pattern, win32::lastError());
    }
  }
}

void giveDefaultPermissions(const std::filesystem::path&) {}

void File::giveDefaultPermissions() { requireOpen("set the permissions of"); }

namespace {

// Gives the open file a new, unused name in its folder.
bool renameAside(HANDLE file, const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring target =
        (path.parent_path() / (L"." + path.filename().native() + L".removed-" + win32::uniqueSuffix())).native();
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    if (::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

}  // namespace

void removeFile(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::Remove, path)) throw FileError("delete", path, *fault);
  // A name removed the old way while its file is open elsewhere (a second name of the image this
  // run holds) stays in the folder until the last handle closes. With POSIX semantics, where the
  // filesystem offers them, the name goes at once; elsewhere the file first takes a name of its
  // own, which goes with the last handle.
  const win32::OwnedHandle file(::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) throw FileError("delete", path, win32::lastError());
  DispositionInfoEx posixDisposition{kDispositionDelete | kDispositionPosixSemantics};
  if (::SetFileInformationByHandle(file.get(), kFileDispositionInfoEx, &posixDisposition, sizeof(posixDisposition))) {
    return;
  }
  renameAside(file.get(), path);
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
    throw FileError("delete", path, win32::lastError());
  }
}

bool pathExists(const std::filesystem::path& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The volume and file index of what the path names, through links: the same for every name of one
// file (another spelling or case, a symbolic link, a hard link, a mapped drive). Nothing when the
// path names nothing.
std::optional<File::Identity> identityOf(const std::filesystem::path& path) {
  if (auto fault = injectedFault(FileOperation::Inspect, path)) throw FileError("look at", path, *fault);
  // Attributes only, which even a file we may not read gives; FILE_FLAG_BACKUP_SEMANTICS opens a
  // folder too.
  const win32::OwnedHandle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Missing, a file where a folder should be, or a name no file can have.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
        error == ERROR_DIRECTORY) {
      return std::nullopt;
    }
    throw FileError("look at", path, win32::systemError(error));
  }
  const BY_HANDLE_FILE_INFORMATION information = informationOf(handle.get(), path);
  return File::Identity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace

bool sameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
  // Both are looked at, so that a name the system cannot judge is an error even beside a missing one.
  const std::optional<File::Identity> one = identityOf(first);
  const std::optional<File::Identity> other = identityOf(second);
  return one && other && *one == *other;
}

std::filesystem::path resolvedPath(const std::filesystem::path& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw FileError("open", path, win32::lastError());
  const win32::OwnedHandle owner(handle);
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) throw FileError("open", path, win32::lastError());
    if (length < resolved.size()) {
      resolved.resize(length);
      break;
    }
    resolved.resize(length + 1);
  }
  // The answer is in the long form: \\?\C:\... or \\?\UNC\server\share\...
  if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + resolved.substr(8);
  if (resolved.rfind(L"\\\\?\\", 0) == 0) return resolved.substr(4);
  return resolved;
}

std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  const std::wstring widePrefix = pathFromText(prefix).native();
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW((folder / L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) throw FileError("list", folder, win32::lastError());
  struct CloseSearch {
    void operator()(HANDLE h) const { ::FindClose(h); }  // a listing: nothing to lose
  };
  std::unique_ptr<void, CloseSearch> owner(search);
  do {
    const std::wstring name = entry.cFileName;
    if (name.compare(0, widePrefix.size(), widePrefix) == 0) found.push_back(folder / name);
  } while (::FindNextFileW(search, &entry));
  return found;
}

void renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto fault = injectedFault(FileOperation::Rename, to)) throw FileError("replace", to, *fault);
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw FileError("replace", to, win32::lastError());
  }
}

void createHardLink(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (auto fault = injectedFault(FileOperation::Link, link)) throw FileError("create", link, *fault);
  if (!::CreateHardLinkW(link.c_str(), existing.c_str(), nullptr)) throw FileError("create", link, win32::lastError());
}

void syncFolder(const std::filesystem::path& folder) {
  if (auto fault = injectedFault(FileOperation::Sync, folder)) throw FileError("write to", folder, *fault);
}

std::uint64_t freeSpace(const std::filesystem::path& folder) {
  if (auto fault = injectedFault(FileOperation::FreeSpace, folder)) {
    if (*fault == ENOSPC) return 0;
    throw FileError("measure", folder, *fault);
  }
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
    throw FileError("measure", folder, win32::lastError());
  }
  return available.QuadPart;
}

}  // namespace quill::platform
