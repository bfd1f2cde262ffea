#include "platform/private_folder.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <winternl.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_kind.h"
#include "platform/path_text.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/private_security.h"
#include "platform/win32/system_error.h"

namespace quill::platform {
namespace {

// Everything is shared, as every File shares it (see file.h), the folder included: as on POSIX, a
// held folder may be opened again, or renamed by whoever may. Everything done in it goes through the
// held handle, so the folder stays the one that was made or checked, wherever its name goes.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Listing, opening entries relative to it, reading its owner and access list, and removing it.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | DELETE | SYNCHRONIZE;
// An entry, or a folder's name given to CreateFileW, opened as itself: a link is never followed.
constexpr ULONG kOwnEntry = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;

// Removal with POSIX semantics (Windows 10 on): the name goes at once, even while the file is open
// elsewhere, as in removeFile. Spelt out because the headers show it only to Windows 10 programs.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
struct DispositionInfoEx {
  DWORD flags;
};

// The NTSTATUS values told apart here; ntstatus.h clashes with windows.h.
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);

HANDLE toHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}
std::intptr_t fromHandle(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

// NtCreateFile opens a name relative to a folder's handle, which CreateFileW cannot. It is taken
// from ntdll.dll, which every process has loaded, so that the programs import no more than the
// DLLs their zip allows.
using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                          PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);

struct NativeCalls {
  NtCreateFileCall createFile = nullptr;
  StatusToErrorCall statusToError = nullptr;
};

template <typename Call>
Call nativeCall(const char* name) {
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name);
  // Through the generic function pointer type, which GCC lets any function pointer become.
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found));
}

const NativeCalls& nativeCalls() {
  static const NativeCalls calls{nativeCall<NtCreateFileCall>("NtCreateFile"),
                                 nativeCall<StatusToErrorCall>("RtlNtStatusToDosError")};
  return calls;
}

int errnoForStatus(NTSTATUS status) {
  if (status == kStatusFileIsADirectory) return EISDIR;
  if (status == kStatusNotADirectory) return ENOTDIR;
  return win32::errnoFor(nativeCalls().statusToError(status));
}

// What a relative open gave: the handle, or the status that says why there is none.
struct RelativeOpen {
  win32::OwnedHandle handle;
  NTSTATUS status = 0;
  bool succeeded() const { return status >= 0; }
};

// Opens or creates `name` inside `folder` (no name: the folder itself again). Names are compared
// without case, as CreateFileW compares them.
RelativeOpen openRelative(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG sharing,
                          ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security = nullptr) {
  const NativeCalls& calls = nativeCalls();
  if (!calls.createFile || !calls.statusToError) {
    return {win32::OwnedHandle(), static_cast<NTSTATUS>(0xC0000002)};  // STATUS_NOT_IMPLEMENTED
  }
  UNICODE_STRING text{};
  text.Buffer = const_cast<PWSTR>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof(attributes);
  attributes.RootDirectory = folder;
  attributes.ObjectName = &text;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  attributes.SecurityDescriptor = security;
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status = calls.createFile(&opened, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                           sharing, disposition, options, nullptr, 0);
  if (status < 0) return {win32::OwnedHandle(), status};
  return {win32::OwnedHandle(opened), status};
}

// One entry of the folder: a name with no separator, no stream (after a colon), not "." or "..",
// short enough for the system's counted string.
std::optional<FileError> refusalOfName(const std::wstring& name, const char* operation,
                                       const std::filesystem::path& path) {
  constexpr std::size_t kLongestName = 0xFFFE / sizeof(wchar_t);
  if (name.size() > kLongestName) return FileError(operation, path, ENAMETOOLONG);
  if (name.empty() || name == L"." || name == L".." ||
      name.find_first_of(std::wstring_view(L"\\/:\0", 4)) != std::wstring::npos) {
    return FileError(operation, path, "is not a plain name inside the folder");
  }
  return std::nullopt;
}

// The held folder's handle; a folder let go (moved from, or removed) holds INVALID_HANDLE_VALUE.
HANDLE heldFolder(std::intptr_t handle, const char* operation, const std::filesystem::path& path) {
  if (toHandle(handle) == INVALID_HANDLE_VALUE) throw FileError(operation, path, "the folder is not open");
  return toHandle(handle);
}

std::optional<BY_HANDLE_FILE_INFORMATION> informationOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return information;
}

// The attributes of what a handle opened, asked without its name: Wine cannot name a file opened
// relative to a folder renamed since, and fails GetFileInformationByHandle for it.
std::optional<DWORD> attributesOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO information{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information, sizeof(information))) {
    return std::nullopt;
  }
  return information.FileAttributes;
}

// Volume serial and file index, as File::identity gives them.
File::Identity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// Marks the open file or folder for removal: at once where the system can, else at its last close.
// Gives the Win32 error, or ERROR_SUCCESS.
DWORD markForRemoval(HANDLE handle) {
  DispositionInfoEx posixDisposition{kDispositionDelete | kDispositionPosixSemantics};
  if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &posixDisposition,
                                   sizeof(posixDisposition))) {
    return ERROR_SUCCESS;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition))) {
    return ERROR_SUCCESS;
  }
  return ::GetLastError();
}

// The process token's user and the owner it gives what it creates: the user, or for an elevated
// administrator the Administrators group.
class TokenIdentity {
 public:
  explicit TokenIdentity(const std::filesystem::path& forPath, const char* operation) {
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
      throw FileError(operation, forPath, win32::lastErrno());
    }
    const win32::OwnedHandle token(rawToken);
    user_ = read(token.get(), TokenUser, forPath, operation);
    owner_ = read(token.get(), TokenOwner, forPath, operation);
  }

  PSID user() const { return reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid; }
  PSID defaultOwner() const { return reinterpret_cast<const TOKEN_OWNER*>(owner_.data())->Owner; }

 private:
  static std::vector<unsigned char> read(HANDLE token, TOKEN_INFORMATION_CLASS what,
                                         const std::filesystem::path& forPath, const char* operation) {
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, what, buffer.data(), size, &size)) {
      throw FileError(operation, forPath, win32::lastErrno());
    }
    return buffer;
  }

  std::vector<unsigned char> user_;
  std::vector<unsigned char> owner_;
};

bool deniesOnly(BYTE aceType) {
  return aceType == ACCESS_DENIED_ACE_TYPE || aceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
         aceType == ACCESS_DENIED_CALLBACK_ACE_TYPE || aceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

constexpr const char* kOpenFolder = "open the folder";

// Refuses a folder that is not the user's own, or that an entry of its access list opens to
// anyone else. The folder this program makes lets the user alone in (see PrivateSecurity), so
// every entry that allows must name the user, or the system itself (LocalSystem reaches every file
// anyway, Windows's own folders name it, and Wine shows it on every file); entries that only deny
// take nothing away. Entries meant for what is made inside count too: a file made there takes them.
std::optional<FileError> refusalOfSecurity(HANDLE folder, const std::filesystem::path& path) {
  PSID owner = nullptr;
  PACL accessList = nullptr;
  PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
  const DWORD error =
      ::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &accessList, nullptr, &rawDescriptor);
  if (error != ERROR_SUCCESS) return FileError(kOpenFolder, path, win32::errnoFor(error));
  const std::unique_ptr<void, win32::LocalFreer> descriptor(rawDescriptor);
  const TokenIdentity token(path, kOpenFolder);
  if (!owner || !(::EqualSid(owner, token.user()) || ::EqualSid(owner, token.defaultOwner()))) {
    return FileError(kOpenFolder, path, EPERM, "belongs to another user");
  }
  // No access list at all lets everyone in.
  if (!accessList) return FileError(kOpenFolder, path, EPERM, "others may enter it");
  for (DWORD index = 0; index < accessList->AceCount; ++index) {
    void* entry = nullptr;
    if (!::GetAce(accessList, index, &entry)) return FileError(kOpenFolder, path, win32::lastErrno());
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (deniesOnly(header->AceType)) continue;
    // Object and conditional entries that allow are not ours to judge: refused with the rest.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
      return FileError(kOpenFolder, path, EPERM, "others may enter it");
    const PSID allowed = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    if (!::EqualSid(allowed, token.user()) && !::IsWellKnownSid(allowed, WinLocalSystemSid)) {
      return FileError(kOpenFolder, path, EPERM, "others may enter it");
    }
  }
  return std::nullopt;
}

}  // namespace

PrivateFolder PrivateFolder::create(const std::filesystem::path& parent, const std::string& prefix) {
  const std::filesystem::path pattern = parent / pathFromText(prefix + "XXXXXX");
  if (auto fault = injectedFault(FileOperation::CreateDirectory, pattern)) {
    throw FileError("create the folder", pattern, *fault);
  }
  win32::PrivateSecurity security(pattern);
  // The folder is made relative to its parent's handle and comes back open: no moment in which
  // its name could be swapped between making it and holding it.
  const std::filesystem::path parentName = parent.empty() ? std::filesystem::path(L".") : parent;
  const win32::OwnedHandle parentFolder(::CreateFileW(parentName.c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                                                      kShareAll, nullptr, OPEN_EXISTING,
                                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (parentFolder.get() == INVALID_HANDLE_VALUE)
    throw FileError("create the folder", pattern, win32::lastErrno());
  const std::wstring widePrefix = pathFromText(prefix).native();
  for (int attempt = 0;; ++attempt) {
    const std::wstring name = widePrefix + win32::uniqueSuffix();
    RelativeOpen made =
        openRelative(parentFolder.get(), name, kFolderAccess, kShareAll, FILE_CREATE,
                     FILE_DIRECTORY_FILE | kOwnEntry, security.attributes()->lpSecurityDescriptor);
    if (made.succeeded()) {
      std::filesystem::path path = parent / name;
      const auto information = informationOf(made.handle.get());
      if (!information) throw FileError("create the folder", path, win32::lastErrno());
      return PrivateFolder(std::move(path), fromHandle(made.handle.release()), identityOf(*information));
    }
    if (made.status != kStatusObjectNameCollision || attempt == 100) {
      throw FileError("create the folder", pattern, errnoForStatus(made.status));
    }
  }
}

OpenResult<PrivateFolder> PrivateFolder::open(const std::filesystem::path& path,
                                              std::optional<File::Identity> expected) {
  if (auto fault = injectedFault(FileOperation::Open, path)) return FileError(kOpenFolder, path, *fault);
  // First with no more access than looking needs, so that a folder of someone else's is refused for
  // what it is rather than for the access it withholds.
  const win32::OwnedHandle looked(
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (looked.get() == INVALID_HANDLE_VALUE) return FileError(kOpenFolder, path, win32::lastErrno());
  const auto information = informationOf(looked.get());
  if (!information) return FileError(kOpenFolder, path, win32::lastErrno());
  if (information->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return FileError(kOpenFolder, path, ELOOP, "is a link, not the run's folder");
  }
  if (!(information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FileError(kOpenFolder, path, ENOTDIR, "is not a folder");
  }
  try {
    if (auto refusal = refusalOfSecurity(looked.get(), path)) return std::move(*refusal);
  } catch (FileError& error) {
    return std::move(error);
  }
  const File::Identity identity = identityOf(*information);
  if (expected && identity != *expected) {
    return FileError(kOpenFolder, path, "is not the folder that was recorded");
  }
  // The held handle: the same folder opened again through the first, never through its name.
  RelativeOpen held =
      openRelative(looked.get(), {}, kFolderAccess, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE | kOwnEntry);
  if (!held.succeeded()) return FileError(kOpenFolder, path, errnoForStatus(held.status));
  return PrivateFolder(path, fromHandle(held.handle.release()), identity);
}

// A folder's handle holds no data of its own: sync() flushes its entries, and its close has nothing
// to report.
void PrivateFolder::closeQuietly() noexcept {
  if (handle_ != kNoHandle) ::CloseHandle(toHandle(std::exchange(handle_, kNoHandle)));
}

File PrivateFolder::createFile(const std::string& name) {
  const std::filesystem::path path = path_ / pathFromText(name);
  if (auto fault = injectedFault(FileOperation::Create, path)) throw FileError("create", path, *fault);
  const HANDLE folder = heldFolder(handle_, "create", path);
  const std::wstring wideName = pathFromText(name).native();
  if (auto refusal = refusalOfName(wideName, "create", path)) throw *refusal;
  win32::PrivateSecurity security(path);
  RelativeOpen made = openRelative(folder, wideName, GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE,
                                   kShareAll, FILE_CREATE, FILE_NON_DIRECTORY_FILE | kOwnEntry,
                                   security.attributes()->lpSecurityDescriptor);
  if (!made.succeeded()) throw FileError("create", path, errnoForStatus(made.status));
  File file;
  file.path_ = path;
  file.handle_ = fromHandle(made.handle.release());
  return file;
}

OpenResult<File> PrivateFolder::openFile(const std::string& name, OpenMode mode) {
  const std::filesystem::path path = path_ / pathFromText(name);
  if (auto fault = injectedFault(FileOperation::Open, path)) return FileError("open", path, *fault);
  if (handle_ == kNoHandle) return FileError("open", path, "the folder is not open");
  const std::wstring wideName = pathFromText(name).native();
  if (auto refusal = refusalOfName(wideName, "open", path)) return std::move(*refusal);
  if (mode != OpenMode::ReadOnly && mode != OpenMode::ReadWriteExisting) {
    return FileError("open", path, EINVAL, "files in the folder are created with createFile");
  }
  // DELETE with writing lets the file be renamed while open, as File's own opens allow.
  const ACCESS_MASK access =
      GENERIC_READ | SYNCHRONIZE | (mode == OpenMode::ReadWriteExisting ? GENERIC_WRITE | DELETE : 0);
  RelativeOpen opened = openRelative(toHandle(handle_), wideName, access, kShareAll, FILE_OPEN,
                                     FILE_NON_DIRECTORY_FILE | kOwnEntry);
  if (!opened.succeeded()) {
    if (opened.status == kStatusFileIsADirectory)
      return FileError("open", path, EISDIR, "is a folder, not a file");
    return FileError("open", path, errnoForStatus(opened.status));
  }
  // The link itself was opened, not what it points to: refused, unread.
  const auto attributes = attributesOf(opened.handle.get());
  if (!attributes) return FileError("open", path, win32::lastErrno());
  if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return FileError("open", path, ELOOP, "is a link, not a file of the run's");
  }
  if (::GetFileType(opened.handle.get()) != FILE_TYPE_DISK) {
    return FileError("open", path, EINVAL, notAFileReason(FileKind::Other));
  }
  File file;
  file.path_ = path;
  file.handle_ = fromHandle(opened.handle.release());
  return file;
}

void PrivateFolder::removeFile(const std::string& name) {
  const std::filesystem::path path = path_ / pathFromText(name);
  if (auto fault = injectedFault(FileOperation::Remove, path)) throw FileError("delete", path, *fault);
  const HANDLE folder = heldFolder(handle_, "delete", path);
  const std::wstring wideName = pathFromText(name).native();
  if (auto refusal = refusalOfName(wideName, "delete", path)) throw *refusal;
  const RelativeOpen entry = openRelative(folder, wideName, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                          kShareAll, FILE_OPEN, kOwnEntry);
  // Gone already, or going with the last handle that another holds on it.
  if (entry.status == kStatusObjectNameNotFound || entry.status == kStatusDeletePending) return;
  if (!entry.succeeded()) throw FileError("delete", path, errnoForStatus(entry.status));
  const auto attributes = attributesOf(entry.handle.get());
  if (!attributes) throw FileError("delete", path, win32::lastErrno());
  // A link to a folder goes like any link; a folder itself is not a file to remove here.
  if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) && !(*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw FileError("delete", path, EISDIR, "is a folder, not a file");
  }
  if (const DWORD error = markForRemoval(entry.handle.get()); error != ERROR_SUCCESS) {
    throw FileError("delete", path, win32::errnoFor(error));
  }
}

std::vector<std::string> PrivateFolder::entryNames() const {
  if (auto fault = injectedFault(FileOperation::Inspect, path_)) throw FileError("list", path_, *fault);
  const HANDLE folder = heldFolder(handle_, "list", path_);
  // Entries are read in batches into a buffer aligned for their 64-bit fields.
  std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
  const auto bufferBytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
  std::vector<std::string> names;
  // The handle keeps its place in the listing: the first batch starts it over.
  FILE_INFO_BY_HANDLE_CLASS batch = FileFullDirectoryRestartInfo;
  for (;; batch = FileFullDirectoryInfo) {
    if (!::GetFileInformationByHandleEx(folder, batch, buffer.data(), bufferBytes)) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) break;
      throw FileError("list", path_, win32::lastErrno());
    }
    constexpr std::size_t kNameOffset = offsetof(FILE_FULL_DIR_INFO, FileName);
    for (std::size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes + offset);
      if (offset + kNameOffset > bufferBytes || offset + kNameOffset + entry->FileNameLength > bufferBytes) {
        throw FileError("list", path_, EIO, "the system gave an entry past its buffer");
      }
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(win32::utf8FromWide(name));
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
  return names;
}

// Windows cannot flush a folder; a new or removed name is written through (see syncFolder).
void PrivateFolder::sync() {
  if (auto fault = injectedFault(FileOperation::Sync, path_)) throw FileError("write to", path_, *fault);
  heldFolder(handle_, "write to", path_);
}

void PrivateFolder::removeEmptyFolder() {
  const win32::OwnedHandle folder(heldFolder(handle_, "delete", path_));
  handle_ = kNoHandle;
  if (auto fault = injectedFault(FileOperation::Remove, path_)) throw FileError("delete", path_, *fault);
  // Only while its name still names it, as on POSIX: a folder moved away stays where it went (no
  // error, as for a name already gone), and whatever took the name is somebody else's.
  const win32::OwnedHandle named(
      ::CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (named.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    throw FileError("delete", path_, win32::errnoFor(error));
  }
  const auto information = informationOf(named.get());
  if (!information) throw FileError("delete", path_, win32::lastErrno());
  if (identityOf(*information) != identity_)
    throw FileError("delete", path_, "its name now belongs to another folder");
  // Through the held handle, never the name: exactly this folder goes, even if it moved since the
  // look above. With the old semantics it goes at the close below.
  if (const DWORD error = markForRemoval(folder.get()); error != ERROR_SUCCESS) {
    throw FileError("delete", path_, win32::errnoFor(error));
  }
}

}  // namespace quill::platform
