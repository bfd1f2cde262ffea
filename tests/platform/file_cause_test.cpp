// A file error keeps its cause as a code, not only as text: the code the system gave, the errno
// value callers tell causes apart by, and whether it says that a filesystem is full.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/file_error.h"
#include "platform/folders.h"
#include "platform/private_folder.h"
#include "support/temp_dir.h"

namespace quill::platform {
namespace {

TEST(FileErrorCause, ReasonOfOurOwnKeepsTheCode) {
  // A reason that says more than the system's text must not hide the cause from callers.
  const FileError error("write to", "image.bin", ENOSPC, "the disk has no room for the patched files");
  EXPECT_EQ(error.reason(), "the disk has no room for the patched files");
  EXPECT_EQ(error.code(), std::errc::no_space_on_device);
  EXPECT_EQ(error.systemCode(), std::errc::no_space_on_device);
  EXPECT_TRUE(isOutOfRoom(error.systemCode()));
  EXPECT_EQ(std::string(error.what()), "Cannot write to 'image.bin': the disk has no room for the patched files.");
}

#ifndef _WIN32
TEST(FileErrorCause, SystemCodeKeepsItsCategoryAndTheReasonItsText) {
  const FileError error("delete", "QARNE", std::error_code(ENOTEMPTY, std::system_category()));
  EXPECT_EQ(&error.systemCode().category(), &std::system_category());
  EXPECT_EQ(error.systemCode().value(), ENOTEMPTY);
  EXPECT_EQ(error.code(), std::error_code(ENOTEMPTY, std::generic_category()));
  EXPECT_EQ(error.reason(), std::generic_category().message(ENOTEMPTY));
}
#endif

TEST(FileErrorCause, OutOfRoomIsDecidedByTheCode) {
  struct Case {
    const char* name;
    std::error_code error;
    bool outOfRoom;
  };
  std::vector<Case> cases = {
      {"no space left", std::make_error_code(std::errc::no_space_on_device), true},
      {"an input/output error", std::make_error_code(std::errc::io_error), false},
      {"permission denied", std::make_error_code(std::errc::permission_denied), false},
      {"no error", std::error_code(), false},
  };
#ifdef EDQUOT
  cases.push_back({"quota used up", std::error_code(EDQUOT, std::generic_category()), true});
#endif
#ifndef _WIN32
  cases.push_back({"no space left, as the system gives it", std::error_code(ENOSPC, std::system_category()), true});
  cases.push_back({"a read-only filesystem, as the system gives it", std::error_code(EROFS, std::system_category()), false});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isOutOfRoom(c.error), c.outOfRoom);
  }
}

TEST(FolderRemoval, AFolderThatHoldsEntriesStaysAndSaysWhy) {
  test::TempDir dir;
  const auto folder = dir.file("QARNE");
  // An empty error_code converts to false, so ASSERT_FALSE means the folder was made. This folder
  // and its child give the parent an entry that blocks its removal.
  ASSERT_FALSE(tryCreateDirectory(folder));
  ASSERT_FALSE(tryCreateDirectory(folder / "inside"));
  // tryRemoveDirectory returns an error_code instead of throwing. A folder that still holds an
  // entry gives directory_not_empty and is left in place.
  EXPECT_EQ(tryRemoveDirectory(folder), std::errc::directory_not_empty);
  EXPECT_EQ(pathKind(folder), PathKind::Folder);
  EXPECT_FALSE(tryRemoveDirectory(folder / "inside"));
  // The parent can go only once its child is gone, so the two removals must run in this order.
  EXPECT_FALSE(tryRemoveDirectory(folder));
  EXPECT_EQ(pathKind(folder), PathKind::Missing);
}

TEST(FolderRemoval, APrivateFolderThatHoldsAFileIsNotRemoved) {
  test::TempDir dir;
  PrivateFolder folder = PrivateFolder::create(dir.path(), "QARNE");
  const std::filesystem::path path = folder.path();
  folder.createFile("stays.bin").close();
  try {
    // removeEmptyFolder throws a FileError. The path is taken from the folder before the attempt
    // so it can be compared with error.path().
    folder.removeEmptyFolder();
    FAIL() << "a folder that holds a file was said to be removed";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code(), std::errc::directory_not_empty) << error.what();
    EXPECT_EQ(error.path(), path);
  }
  EXPECT_EQ(pathKind(path), PathKind::Folder);
}

#ifndef _WIN32
TEST(FolderRemoval, AFolderInAProtectedParentStaysAndSaysWhy) {
  // Removing an entry needs write permission on its parent folder, and the superuser is not held
  // to that.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser passes every permission check";
  test::TempDir dir;
  const auto parent = dir.file("protected");
  ASSERT_FALSE(tryCreateDirectory(parent));
  ASSERT_FALSE(tryCreateDirectory(parent / "QARNE"));
  // Mode 0500 leaves read and search on the parent but takes away write, so QARNE inside it cannot
  // be unlinked.
  ASSERT_EQ(::chmod(parent.c_str(), 0500), 0);
  const std::error_code error = tryRemoveDirectory(parent / "QARNE");
  ::chmod(parent.c_str(), 0700);  // so that the test's folder can go
  EXPECT_EQ(error, std::errc::permission_denied);
  EXPECT_EQ(pathKind(parent / "QARNE"), PathKind::Folder);
}
#endif

TEST(FolderRemoval, AnInjectedFailureIsGivenBack) {
  test::TempDir dir;
  const auto folder = dir.file("QARNE");
  ASSERT_FALSE(tryCreateDirectory(folder));
  // The hook fails only Remove on this one path, giving EBUSY. tryRemoveDirectory must hand that
  // errno back as device_or_resource_busy, and the folder is left untouched.
  const ScopedFaultHook hook([&](FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
    if (operation == FileOperation::Remove && path == folder) return EBUSY;
    return std::nullopt;
  });
  EXPECT_EQ(tryRemoveDirectory(folder), std::errc::device_or_resource_busy);
  EXPECT_EQ(pathKind(folder), PathKind::Folder);
}

}  // namespace
}  // namespace quill::platform
