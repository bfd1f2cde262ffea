// The private folder as Windows makes and checks it: access lists, owners, junctions, and names
// that mean more to Windows than to POSIX (streams, backslashes, case).
#include "platform/private_folder.h"

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/path_text.h"
#include "support/access_rights.h"
#include "support/temp_dir.h"

namespace quill::platform {
namespace {

using test::readFileBytes;
using test::setAccessList;
using test::TempDir;
using test::writeFileBytes;

const std::vector<std::uint8_t> kTenBytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr const char* kPrefix = "QARNE";

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The mount point form of REPARSE_DATA_BUFFER (ntifs.h): the names follow, each ending in a NUL.
struct MountPointHeader {
  DWORD tag;
  WORD dataLength;  // from substituteOffset to the end
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
};
static_assert(sizeof(MountPointHeader) == 16);
constexpr std::size_t kMountPointFieldsSize =
    sizeof(MountPointHeader) - offsetof(MountPointHeader, substituteOffset);

// Makes `link` a junction to the folder `target`, as any user may: false where the filesystem (or
// Wine) has no reparse points.
bool makeJunction(const std::filesystem::path& link, const std::filesystem::path& target) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  const Handle folder(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  const std::wstring print = std::filesystem::absolute(target).native();
  const std::wstring substitute = L"\\??\\" + print;
  const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
  const std::size_t printBytes = print.size() * sizeof(wchar_t);
  const std::size_t namesBytes = substituteBytes + printBytes + 2 * sizeof(wchar_t);
  MountPointHeader header{};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  header.dataLength = static_cast<WORD>(kMountPointFieldsSize + namesBytes);
  header.substituteOffset = 0;
  header.substituteLength = static_cast<WORD>(substituteBytes);
  header.printOffset = static_cast<WORD>(substituteBytes + sizeof(wchar_t));
  header.printLength = static_cast<WORD>(printBytes);
  std::vector<unsigned char> buffer(sizeof(header) + namesBytes, 0);
  std::memcpy(buffer.data(), &header, sizeof(header));
  std::memcpy(buffer.data() + sizeof(header), substitute.data(), substituteBytes);
  std::memcpy(buffer.data() + sizeof(header) + header.printOffset, print.data(), printBytes);
  DWORD returned = 0;
  const bool made = folder.get() != INVALID_HANDLE_VALUE &&
                    ::DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  if (!made) ::RemoveDirectoryW(link.c_str());
  return made;
}

// Gives the path another owner (a SID in text): false when this user may not (it needs a privilege
// on Windows).
bool setOwner(const std::filesystem::path& path, const wchar_t* sidText) {
  PSID raw = nullptr;
  if (!::ConvertStringSidToSidW(sidText, &raw)) return false;
  const std::unique_ptr<void, decltype(&::LocalFree)> sid(raw, &::LocalFree);
  std::wstring name = path.native();
  return ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid.get(), nullptr,
                                 nullptr, nullptr) == ERROR_SUCCESS;
}

// Wine's ntdll has exports of its own.
bool runningUnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool renamePath(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

// Whether every entry of an "O:<owner>D:<list>" text that allows names the owner or the system
// itself, as in a folder or file that this program makes private.
bool allowsOnlyTheOwner(const std::string& rights) {
  const std::size_t list = rights.find("D:");
  if (rights.rfind("O:", 0) != 0 || list == std::string::npos) return false;
  const std::string owner = rights.substr(2, list - 2);
  for (std::size_t entry = rights.find("(A;", list); entry != std::string::npos;
       entry = rights.find("(A;", entry + 1)) {
    const std::size_t end = rights.find(')', entry);
    const std::size_t trustee = rights.rfind(';', end) + 1;
    const std::string who = rights.substr(trustee, end - trustee);
    if (who != owner && who != "SY") return false;
  }
  return rights.find("NO_ACCESS_CONTROL") == std::string::npos;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

void expectRefusal(const OpenResult<PrivateFolder>& opened, const std::string& reason) {
  ASSERT_FALSE(opened) << "opened what it should refuse";
  EXPECT_EQ(opened.error().operation(), "open the folder");
  EXPECT_EQ(opened.error().reason(), reason);
}

TEST(PrivateFolderWin32, AFolderItMadeOpensAgainWithItsIdentity) {
  TempDir dir;
  const PrivateFolder made = PrivateFolder::create(dir.path(), kPrefix);
  const PrivateFolder other = PrivateFolder::create(dir.path(), kPrefix);
  EXPECT_EQ(made.path().parent_path(), dir.path());
  EXPECT_EQ(pathText(made.path().filename()).rfind(kPrefix, 0), 0u);
  EXPECT_TRUE(allowsOnlyTheOwner(test::accessRightsText(made.path()))) << test::accessRightsText(made.path());
  EXPECT_NE(made.path(), other.path());
  EXPECT_NE(made.identity(), other.identity());
  // Again while the first is held, as on POSIX.
  auto reopened = PrivateFolder::open(made.path(), made.identity());
  ASSERT_TRUE(reopened) << reopened.error().what();
  EXPECT_EQ(reopened->identity(), made.identity());
  EXPECT_EQ(reopened->path(), made.path());
  EXPECT_TRUE(PrivateFolder::open(made.path()));
  expectRefusal(PrivateFolder::open(made.path(), other.identity()), "is not the folder that was recorded");
}

// What open takes as private, and what it refuses: access lists in SDDL, on a folder it made.
TEST(PrivateFolderWin32, OpenJudgesTheAccessList) {
  struct Case {
    const char* dacl;
    const char* other;  // how the access list read back spells the one let in, for a refused case
  };
  const Case cases[] = {
      {"D:P(A;OICI;FA;;;%USER%)", nullptr},
      {"D:P(D;;FW;;;WD)(A;OICI;FA;;;%USER%)", nullptr},       // denying others takes nothing away
      {"D:P(A;OICI;FA;;;%USER%)(A;OICI;FA;;;SY)", nullptr},   // the system itself
      {"D:P(A;OICI;FA;;;%USER%)(A;;FR;;;WD)", ";WD)"},        // everyone may read it
      {"D:P(A;OICI;FA;;;%USER%)(A;;0x1;;;AU)", ";AU)"},       // signed-in users may list it
      {"D:P(A;OICI;FA;;;%USER%)(A;OICIIO;FA;;;BU)", ";BU)"},  // only what is made inside: files would take it
      {"D:P(A;OICI;FA;;;%USER%)(A;OICI;FA;;;BA)", ";BA)"},
      {"D:P(A;OICI;FA;;;%USER%)(A;;FA;;;S-1-5-21-1-2-3-1001)", ";S-1-5-21-1-2-3-1001)"},  // another user
      {"D:NO_ACCESS_CONTROL", "NO_ACCESS_CONTROL"},  // no list at all: everyone
  };
  TempDir dir;
  std::string notKept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dacl);
    std::filesystem::path path;
    {
      const PrivateFolder made = PrivateFolder::create(dir.path(), kPrefix);
      path = made.path();
    }
    setAccessList(path, c.dacl);
    const auto opened = PrivateFolder::open(path);
    if (!c.other) {
      EXPECT_TRUE(opened) << opened.error().what();
    } else if (test::accessRightsText(path).find(c.other) == std::string::npos) {
      notKept += std::string(" ") + c.dacl;  // Wine keeps Unix permission bits, not access lists
    } else {
      expectRefusal(opened, "others may enter it");
      EXPECT_EQ(opened.error().code(), std::errc::operation_not_permitted);
    }
  }
  if (!notKept.empty()) GTEST_SKIP() << "this system did not keep the access lists" << notKept;
}

TEST(PrivateFolderWin32, AFolderOfAnotherOwnerIsRefused) {
  TempDir dir;
  const std::filesystem::path path = PrivateFolder::create(dir.path(), kPrefix).path();
  if (!setOwner(path, L"S-1-5-18")) GTEST_SKIP() << "this user may not give a folder to SYSTEM";
  if (test::accessRightsText(path).rfind("O:SY", 0) != 0) {
    GTEST_SKIP() << "this system kept the owner it had (Wine takes it from the Unix file)";
  }
  expectRefusal(PrivateFolder::open(path), "belongs to another user");
}

TEST(PrivateFolderWin32, WhatIsNotAFolderIsRefused) {
  TempDir dir;
  writeFileBytes(dir.file("QARNEfile"), kTenBytes);
  const auto opened = PrivateFolder::open(dir.file("QARNEfile"));
  expectRefusal(opened, "is not a folder");
  EXPECT_EQ(opened.error().code(), std::errc::not_a_directory);
  EXPECT_EQ(PrivateFolder::open(dir.file("missing")).error().code(), std::errc::no_such_file_or_directory);
}

// A junction at the recorded name, to a folder that would pass every other check, is not entered.
TEST(PrivateFolderWin32, AJunctionAtTheNameIsRefused) {
  TempDir dir;
  PrivateFolder target = PrivateFolder::create(dir.path(), kPrefix);
  const auto link = dir.file("QARNElink");
  if (!makeJunction(link, target.path())) GTEST_SKIP() << "no junctions here (Wine before reparse points)";
  const auto opened = PrivateFolder::open(link, target.identity());
  expectRefusal(opened, "is a link, not the run's folder");
  EXPECT_EQ(opened.error().code(), std::errc::too_many_symbolic_link_levels);
}

// The folder is held by its handle: moved aside, it is still the one that is written and listed,
// and another private folder that takes its name is refused. It is removed only while its name
// names it: moved away it stays, and the newcomer is never touched.
TEST(PrivateFolderWin32, TheHeldFolderIsUsedWhereverItsNameGoes) {
  for (const bool newcomer : {true, false}) {
    SCOPED_TRACE(newcomer ? "another folder at the name" : "nothing at the name");
    TempDir dir;
    PrivateFolder folder = PrivateFolder::create(dir.path(), kPrefix);
    const auto name = folder.path();
    const auto aside = dir.file("aside");
    ASSERT_TRUE(renamePath(name, aside)) << "error " << ::GetLastError();
    if (newcomer) {
      ASSERT_TRUE(::CreateDirectoryW(name.c_str(), nullptr));
      setAccessList(name, "D:P(A;OICI;FA;;;%USER%)");
      ASSERT_TRUE(PrivateFolder::open(name)) << "the newcomer is private too";
      expectRefusal(PrivateFolder::open(name, folder.identity()), "is not the folder that was recorded");
    }
    folder.createFile("data.bin").write(kTenBytes);
    EXPECT_EQ(readFileBytes(aside / "data.bin"), kTenBytes);
    EXPECT_EQ(folder.entryNames(), std::vector<std::string>{"data.bin"});
    ASSERT_TRUE(::DeleteFileW((aside / "data.bin").c_str()));
    if (newcomer) {
      try {
        folder.removeEmptyFolder();
        FAIL() << "removed a folder whose name belongs to another";
      } catch (const FileError& error) {
        EXPECT_EQ(error.reason(), "its name now belongs to another folder");
      }
      EXPECT_TRUE(std::filesystem::is_directory(name)) << "removed the folder that took the name";
    } else {
      folder.removeEmptyFolder();
    }
    EXPECT_TRUE(std::filesystem::is_directory(aside));
    EXPECT_FALSE(folder.isOpen());
  }
}

// Entries of a folder moved since it was opened are removed through it, not through its old name.
TEST(PrivateFolderWin32, EntriesOfAMovedFolderAreRemovedThroughIt) {
  if (runningUnderWine()) {
    GTEST_SKIP() << "Wine removes a file by the path it was opened under, gone once its folder moved";
  }
  TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), kPrefix);
  folder.createFile("data.bin");
  const auto aside = dir.file("aside");
  ASSERT_TRUE(renamePath(folder.path(), aside)) << "error " << ::GetLastError();
  folder.removeFile("data.bin");
  EXPECT_FALSE(std::filesystem::exists(aside / "data.bin"));
  EXPECT_TRUE(folder.entryNames().empty());
}

TEST(PrivateFolderWin32, FilesAreMadeOpenedListedAndRemovedInside) {
  TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), kPrefix);
  const std::string wide = "W\xC3\xB6rterbuch-\xE6\x97\xA5\xE6\x9C\xAC.bin";  // "Wörterbuch-日本.bin"
  {
    File created = folder.createFile("a.bin");
    created.write(kTenBytes);
    created.syncData();
  }
  folder.createFile(wide).write(kTenBytes);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / pathFromText(wide)));
  EXPECT_EQ(sorted(folder.entryNames()), sorted({"a.bin", wide}));
  // Exclusive, and names compared without case as everywhere else on Windows.
  for (const char* taken : {"a.bin", "A.BIN"}) {
    SCOPED_TRACE(taken);
    try {
      folder.createFile(taken);
      FAIL() << "made a file over an existing one";
    } catch (const FileError& error) {
      EXPECT_EQ(error.code(), std::errc::file_exists);
    }
  }
  // A new file is the user's alone, as the folder is.
  EXPECT_TRUE(allowsOnlyTheOwner(test::accessRightsText(folder.path() / "a.bin")))
      << test::accessRightsText(folder.path() / "a.bin");

  auto reading = folder.openFile("a.bin", OpenMode::ReadOnly);
  ASSERT_TRUE(reading) << reading.error().what();
  std::vector<std::uint8_t> bytes(kTenBytes.size());
  EXPECT_EQ(reading->read(bytes), kTenBytes.size());
  EXPECT_EQ(bytes, kTenBytes);
  EXPECT_THROW(reading->write(kTenBytes), FileError);
  auto writing = folder.openFile("a.bin", OpenMode::ReadWriteExisting);
  ASSERT_TRUE(writing) << writing.error().what();
  writing->seek(10);
  writing->write(kTenBytes);
  EXPECT_EQ(writing->length(), 20u);
  EXPECT_EQ(folder.openFile("missing.bin", OpenMode::ReadOnly).error().code(),
            std::errc::no_such_file_or_directory);
  EXPECT_FALSE(folder.openFile("new.bin", OpenMode::CreateExclusive));

  // Removed while open elsewhere, as every file here is shared; the name goes at once where the
  // system can (Windows 10's POSIX semantics), else with the last handle.
  folder.removeFile("a.bin");
  folder.removeFile("a.bin");  // gone already, or going: no error
  folder.removeFile(wide);
  reading.value().close();
  writing.value().close();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "a.bin"));
  EXPECT_TRUE(folder.entryNames().empty());
  folder.removeEmptyFolder();
  EXPECT_FALSE(std::filesystem::exists(folder.path()));
}

// A folder inside is neither opened as a file nor removed as one.
TEST(PrivateFolderWin32, AFolderInsideIsNotAFile) {
  TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), kPrefix);
  ASSERT_TRUE(::CreateDirectoryW((folder.path() / "sub").c_str(), nullptr));
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWriteExisting}) {
    EXPECT_EQ(folder.openFile("sub", mode).error().code(), std::errc::is_a_directory);
  }
  EXPECT_THROW(folder.removeFile("sub"), FileError);
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "sub"));
}

// A junction inside the folder is refused as a file, and removing it removes the link alone.
TEST(PrivateFolderWin32, AJunctionInsideIsNeverFollowed) {
  TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), kPrefix);
  const auto outside = dir.file("outside");
  ASSERT_TRUE(::CreateDirectoryW(outside.c_str(), nullptr));
  writeFileBytes(outside / "kept.bin", kTenBytes);
  if (!makeJunction(folder.path() / "link", outside))
    GTEST_SKIP() << "no junctions here (Wine before reparse points)";
  EXPECT_FALSE(folder.openFile("link", OpenMode::ReadOnly));
  EXPECT_THROW(folder.createFile("link"), FileError);
  folder.removeFile("link");
  EXPECT_TRUE(folder.entryNames().empty());
  EXPECT_EQ(readFileBytes(outside / "kept.bin"), kTenBytes);
}

// Names that would reach outside the folder, into a stream of a file, or past a NUL: refused by
// every call, and nothing is made anywhere.
TEST(PrivateFolderWin32, OnlyPlainNamesAreTaken) {
  TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), kPrefix);
  folder.createFile("a.bin").write(kTenBytes);
  const std::string names[] = {"",
                               ".",
                               "..",
                               "..\\escape.bin",
                               "../escape.bin",
                               "sub\\x",
                               "a.bin:hidden",
                               "a.bin::$DATA",
                               std::string("x\0y", 3),
                               "C:escape.bin"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_THROW(folder.createFile(name), FileError);
    EXPECT_FALSE(folder.openFile(name, OpenMode::ReadOnly));
    EXPECT_THROW(folder.removeFile(name), FileError);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("escape.bin")));
  EXPECT_EQ(folder.entryNames(), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(readFileBytes(folder.path() / "a.bin"), kTenBytes);
}

// More entries than one batch of the system's listing holds.
TEST(PrivateFolderWin32, EntryNamesListsEveryEntryOnce) {
  TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), kPrefix);
  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) {
    expected.push_back(std::to_string(i) + "-" + std::string(120, 'n'));
    folder.createFile(expected.back());
  }
  EXPECT_EQ(sorted(folder.entryNames()), sorted(expected));
  EXPECT_EQ(sorted(folder.entryNames()), sorted(expected)) << "a second listing starts over";
}

// A folder with something in it stays, and is let go all the same; a folder let go or moved from
// refuses everything.
TEST(PrivateFolderWin32, RemovingAFolderThatIsNotEmptyFailsAndLetsItGo) {
  TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), kPrefix);
  folder.createFile("left.bin");
  try {
    folder.removeEmptyFolder();
    FAIL() << "removed a folder with a file in it";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code(), std::errc::directory_not_empty);
  }
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "left.bin"));
  EXPECT_THROW(folder.entryNames(), FileError);
  EXPECT_THROW(folder.createFile("more.bin"), FileError);
  EXPECT_FALSE(folder.openFile("left.bin", OpenMode::ReadOnly));

  PrivateFolder second = PrivateFolder::create(dir.path(), kPrefix);
  PrivateFolder moved = std::move(second);
  EXPECT_THROW(second.entryNames(), FileError);  // NOLINT(bugprone-use-after-move): what is left
  EXPECT_TRUE(moved.entryNames().empty());
  // Assigning over a held folder lets it go: it may then be removed by its name.
  const auto firstPath = moved.path();
  moved = PrivateFolder::create(dir.path(), kPrefix);
  EXPECT_TRUE(::RemoveDirectoryW(firstPath.c_str()));
}

TEST(PrivateFolderWin32, EachCallFailsWithTheInjectedFault) {
  TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), kPrefix);
  folder.createFile("a.bin");
  const auto folderPath = folder.path();
  struct Case {
    FileOperation operation;
    const char* call;
    std::function<void()> run;
  };
  const std::vector<Case> cases{
      {FileOperation::CreateDirectory, "create", [&] { PrivateFolder::create(dir.path(), kPrefix); }},
      {FileOperation::Open, "open", [&] { PrivateFolder::open(folderPath).value(); }},
      {FileOperation::Create, "createFile", [&] { folder.createFile("b.bin"); }},
      {FileOperation::Open, "openFile", [&] { folder.openFile("a.bin", OpenMode::ReadOnly).value(); }},
      {FileOperation::Remove, "removeFile", [&] { folder.removeFile("a.bin"); }},
      {FileOperation::Inspect, "entryNames", [&] { folder.entryNames(); }},
      {FileOperation::Sync, "sync", [&] { folder.sync(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const ScopedFaultHook hook(
        [&](FileOperation operation, const std::filesystem::path&) -> std::optional<int> {
          if (operation == c.operation) return ENOSPC;
          return std::nullopt;
        });
    try {
      c.run();
      FAIL() << "the fault was not reported";
    } catch (const FileError& error) {
      EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
  }
  EXPECT_EQ(folder.entryNames(), std::vector<std::string>{"a.bin"}) << "a failed call changed the folder";
  folder.removeFile("a.bin");
  {
    const ScopedFaultHook hook(
        [](FileOperation operation, const std::filesystem::path&) -> std::optional<int> {
          if (operation == FileOperation::Remove) return EIO;
          return std::nullopt;
        });
    EXPECT_THROW(folder.removeEmptyFolder(), FileError);
  }
  EXPECT_TRUE(std::filesystem::is_directory(folderPath)) << "removed despite the fault";
  EXPECT_THROW(folder.entryNames(), FileError) << "not let go after the fault";
}

}  // namespace
}  // namespace quill::platform
