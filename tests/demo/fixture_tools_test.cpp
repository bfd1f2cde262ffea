// The fixture-writing tools answer --help and refuse what they do not know, before they write
// anything: run for real, as a user would mistype them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/folder_argument.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

// Lists the tools under test: the demo-files tool always, and the full-release tool only when the
// build defines its path, so every case runs once per tool built.
std::vector<std::string> toolPaths() {
  std::vector<std::string> tools = {MAKE_DEMO_FILES_PATH};
#ifdef MAKE_FULL_RELEASE_PATH
  tools.push_back(MAKE_FULL_RELEASE_PATH);
#endif
  return tools;
}

TEST(FixtureTools, AnswerHelpAndRefuseUnknownOptionsWithoutWriting) {
  // In each case FOLDER stands for a fresh path in a temporary folder. The expected exit status is
  // 0 for help and 2 for a usage mistake. The flag says whether the usage text must appear on
  // standard output rather than on standard error.
  const struct {
    const char* name;
    const char* arguments;
    int exitCode;
    bool usageOnStandardOutput;
  } cases[] = {
      {"--help", "--help", 0, true},
      {"-h", "-h", 0, true},
      {"--help after a folder", "FOLDER --help", 0, true},
      {"unknown long option", "--halp", 2, false},
      {"unknown short option", "-x FOLDER", 2, false},
      {"no folder", "", 2, false},
      {"two folders", "FOLDER FOLDER", 2, false},
  };
  for (const std::string& tool : toolPaths()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(tool + " " + c.name);
      test::TempDir dir;
      const auto folder = dir.file("out");
      std::string arguments = c.arguments;
      // Replaces every FOLDER, not just the first, so "two folders" gets two quoted copies of one
      // path; quoting keeps a temporary path with blanks as a single shell argument.
      for (std::size_t at; (at = arguments.find("FOLDER")) != std::string::npos;) {
        arguments.replace(at, 6, test::shellQuoted(folder.string()));
      }
      // Runs the tool twice, keeping one stream each time. In the second command the redirections
      // apply left to right: standard error joins the captured pipe, then standard output is
      // discarded.
      const auto standardOutput = test::runCommand(tool + " " + arguments + " 2>/dev/null");
      const auto standardError = test::runCommand(tool + " " + arguments + " 2>&1 >/dev/null");
      EXPECT_EQ(standardOutput.exitCode, c.exitCode);
      const std::string& usage = c.usageOnStandardOutput ? standardOutput.output : standardError.output;
      EXPECT_NE(usage.find("Usage: "), std::string::npos) << usage;
      EXPECT_NE(usage.find(" FOLDER"), std::string::npos) << usage;
      // Only arguments that begin with a dash must be reported as an unknown option; "no folder"
      // and "two folders" fail without one, and the help cases exit with 0.
      if (c.exitCode != 0 && c.arguments[0] == '-') {
        EXPECT_NE(usage.find("unknown option"), std::string::npos) << usage;
      }
      EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is written";
      // Checks the working folder for a file or folder named by the literal argument text, such as
      // "--halp", in case an option is taken as the folder.
      EXPECT_FALSE(std::filesystem::exists(c.arguments)) << "no folder named after the option";
    }
  }
}

// After "--" even a dashed name is the folder, and a lone "-" is a folder too; two names, or none,
// after "--" give no folder and exit status 2.
TEST(FixtureTools, FolderArgumentTakesADashedNameAfterTheEndOfOptions) {
  const struct {
    std::vector<const char*> argv;
    std::optional<std::filesystem::path> folder;
    int exitStatus;
  } cases[] = {
      {{"tool", "out"}, "out", 0},
      {{"tool", "--", "-out"}, "-out", 0},
      {{"tool", "--", "--help"}, "--help", 0},
      {{"tool", "-"}, "-", 0},  // a lone dash names a folder, as in most tools
      {{"tool", "--", "a", "b"}, std::nullopt, 2},
      {{"tool", "--"}, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    // Labels each case by its last argument, so the case with nothing after "--" shows as "--".
    SCOPED_TRACE(c.argv.back());
    // Captures standard error so that the usage text printed for failing cases stays out of the
    // test log; the captured text is thrown away.
    testing::internal::CaptureStderr();
    const auto parsed =
        test::parseFolderArgument(static_cast<int>(c.argv.size()), c.argv.data(), "Writes things.");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(parsed.folder, c.folder);
    EXPECT_EQ(parsed.exitStatus, c.exitStatus);
  }
}

}  // namespace
}  // namespace quill
