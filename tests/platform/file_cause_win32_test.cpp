// On Windows a file error keeps the Win32 code the system gave: a code with an errno counterpart
// still reads as before, one without keeps its number and the system's own text instead of
// becoming an input/output error.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/file_error.h"
#include "platform/folders.h"
#include "platform/win32/system_error.h"
#include "support/temp_dir.h"

namespace quill::platform {
namespace {

TEST(FileErrorCauseWin32, ACodeWithoutAnErrnoCounterpartKeepsItsNumberAndText) {
  // A bad sector of a disc in its drive: no errno value stands for it.
  ASSERT_FALSE(win32::errnoCounterpart(ERROR_CRC));
  const FileError error("read", "image.bin", win32::systemError(ERROR_CRC));
  EXPECT_EQ(&error.systemCode().category(), &std::system_category());
  EXPECT_EQ(error.systemCode().value(), ERROR_CRC);
  EXPECT_EQ(error.code(), error.systemCode());
  EXPECT_NE(error.code(), std::error_code(EIO, std::generic_category()));
  EXPECT_EQ(error.reason(), win32::systemText(ERROR_CRC));
  EXPECT_FALSE(error.reason().empty());
  EXPECT_NE(error.reason(), std::generic_category().message(EIO));
  // The message adds its own full stop: the system's text comes without its own and its line end.
  EXPECT_NE(error.reason().back(), '.');
  EXPECT_EQ(error.reason().find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(std::string(error.what()), "Cannot read 'image.bin': " + error.reason() + ".");
}

TEST(FileErrorCauseWin32, ACodeWithACounterpartReadsAsOnPosix) {
  const FileError error("open", "image.bin", win32::systemError(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(error.systemCode().value(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(error.code(), std::error_code(EACCES, std::generic_category()));
  EXPECT_EQ(error.reason(), std::generic_category().message(EACCES));
}

TEST(FileErrorCauseWin32, AFullDiskIsOutOfRoomByItsCode) {
  struct Case {
    unsigned long code;
    bool outOfRoom;
  };
  for (const Case c : {Case{ERROR_DISK_FULL, true}, Case{ERROR_HANDLE_DISK_FULL, true}, Case{ERROR_CRC, false},
                       Case{ERROR_ACCESS_DENIED, false}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(isOutOfRoom(win32::systemError(c.code)), c.outOfRoom);
  }
}

TEST(FileErrorCauseWin32, AFolderRemovalThatFailsGivesTheSystemsCode) {
  test::TempDir dir;
  const auto folder = dir.file("QARNE");
  ASSERT_FALSE(tryCreateDirectory(folder));
  ASSERT_FALSE(tryCreateDirectory(folder / "inside"));
  const std::error_code error = tryRemoveDirectory(folder);
  EXPECT_EQ(error, win32::systemError(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(genericError(error), std::errc::directory_not_empty);
}

}  // namespace
}  // namespace quill::platform
