#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/file_error.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir.h"

namespace quill::platform {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kStandIn = QUILL_STAND_IN_CHDMAN;

// Everything the child writes, until it closes its output.
std::string readAll(ChildProcess& child) {
  std::string output;
  while (const auto piece = child.readOutput(1000ms)) output += *piece;
  return output;
}

TEST(ChildProcess, GetsItsArgumentsAsAListWithoutAShell) {
  test::ScopedEnvironment mode("QUILL_STAND_IN_MODE", "echo-arguments");
  const std::vector<std::string> arguments = {
      "plain", "with blanks", "", "\"quoted\"", "trailing backslash\\", "back\\\\slashes \\\" quote",
      "$(touch /tmp/quill-never) `id` ; | & > <", "Tarnveil (Europe) [ünïcødé].cue", "*.chd"};
  ChildProcess child(kStandIn, arguments);
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + "\n";
  std::string output = readAll(child);
  std::erase(output, '\r');  // the C runtime's line ends on Windows
  EXPECT_EQ(output, expected);
  EXPECT_TRUE(child.wait().succeeded());
}

TEST(ChildProcess, HasAnEmptyStandardInputAndGivesItsExitCode) {
  {
    test::ScopedEnvironment mode("QUILL_STAND_IN_MODE", "read-input");
    ChildProcess child(kStandIn, {});
    std::string output = readAll(child);
    std::erase(output, '\r');
    EXPECT_EQ(output, "0\n") << "never waits on the parent's terminal";
    EXPECT_TRUE(child.wait().succeeded());
  }
  test::ScopedEnvironment mode("QUILL_STAND_IN_MODE", "exit-3");
  ChildProcess child(kStandIn, {});
  // The failure text is found through readOutput, so standard error reaches the same stream.
  EXPECT_NE(readAll(child).find("stand-in told to fail"), std::string::npos) << "standard error arrives too";
  const ChildExit how = child.wait();
  EXPECT_FALSE(how.succeeded());
  EXPECT_EQ(how.code, 3);
  EXPECT_EQ(child.wait().code, 3) << "a second wait gives the same";
}

TEST(ChildProcess, AHangingChildIsEndedAndWaitedFor) {
  test::ScopedEnvironment mode("QUILL_STAND_IN_MODE", "hang-create");
  ChildProcess child(kStandIn, {"createcd"});
  std::string output;
  // ASSERT_TRUE ends the test if the output closes before the last progress line, so the loop
  // cannot spin on a dead child.
  while (output.find("75.0% complete") == std::string::npos) {  // its last progress line
    const auto piece = child.readOutput(5000ms);
    ASSERT_TRUE(piece.has_value()) << output;
    output += *piece;
  }
  EXPECT_EQ(child.readOutput(50ms), std::optional<std::string>("")) << "nothing more within the wait";
  // Here the child is still running, so wait returns only after terminate, with a result that is
  // not success.
  child.terminate();
  EXPECT_FALSE(child.wait().succeeded());
}

TEST(ChildProcess, AProgramThatCannotStartIsAFileErrorWithItsReason) {
  test::TempDir dir;
  try {
    ChildProcess child(dir.file("no-such-program"), {});
    FAIL() << "started";
  } catch (const FileError& error) {
    EXPECT_EQ(error.operation(), "start");
    EXPECT_EQ(error.path(), dir.file("no-such-program"));
    EXPECT_FALSE(error.reason().empty());
  }
}

TEST(ChildProcess, FindsAnExecutableInTheFirstFolderThatHasOne) {
  test::TempDir dir;
  const auto standInFolder = kStandIn.parent_path();
  EXPECT_EQ(findExecutable("chdman", {dir.path(), standInFolder}), kStandIn);
  EXPECT_EQ(findExecutable("chdman", {dir.path()}), std::nullopt);
  std::filesystem::create_directory(dir.file(kStandIn.filename().string()));  // a folder named chdman
  EXPECT_EQ(findExecutable("chdman", {dir.path(), standInFolder}), kStandIn);
  EXPECT_GE(processorCount(), 1u);
}

}  // namespace
}  // namespace quill::platform
