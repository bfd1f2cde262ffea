/*
 * Runs the real command-line program end to end on a synthetic release written into a temporary
 * folder. runCli runs one command and returns its exit code and combined output. The tests chain
 * extract, make-patch, info, apply and extract again, then compare files byte for byte. They also
 * check that make-patch refuses bad arguments without leaving a patch file behind. An existing
 * patch or a filled folder is replaced only with --force.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_command.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using Result = test::CommandResult;

using test::quoted;
using test::runCli;

// Writes the string's characters as raw bytes, with no terminator, so the file holds exactly the
// given text.
void writeText(const fs::path& path, const std::string& text) {
  test::writeFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// What a translator does: extract, edit, make the patch, apply it to a copy of the release, and
// extract again to see the translated files.
TEST(TranslatorCli, ExtractEditMakePatchApplyAndExtractAgain) {
  test::TempDir dir;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("release.bin"));
  const Result extract = runCli("extract " + quoted(image.path) + " " + quoted(dir.file("original")));
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  // The synthetic release's table holds 1144 game files, and the extract summary reports that
  // count.
  EXPECT_NE(extract.output.find("1144 game files"), std::string::npos) << extract.output;

  // The translated folder starts as an exact copy, so the one rewritten file below is the only
  // difference make-patch can find.
  fs::copy(dir.file("original"), dir.file("translated"));
  writeText(dir.file("translated") / "0001.bin", "A translated line of dialogue.");
  writeText(dir.file("README.PDF"), "%PDF-1.4 notes");
  writeText(dir.file("changes.txt"), "First translation.\n");
  const std::string makePatch = "make-patch " + quoted(dir.file("original")) + " " + quoted(dir.file("translated")) +
                                " -o " + quoted(dir.file("t.qpf")) + " --readme " + quoted(dir.file("README.PDF")) +
                                " --version 0.9 --changelog " + quoted(dir.file("changes.txt"));
  const Result made = runCli(makePatch);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // The single rewritten file is counted once and stored as a whole-file entry, with no chunked
  // entries.
  EXPECT_NE(made.output.find(": 1 file changed (1 whole-file and 0 chunked entries), 1144 unchanged."), std::string::npos)
      << made.output;

  const Result info = runCli("info " + quoted(dir.file("t.qpf")));
  // info prints a header line, the version given with --version, a blank line, then the changelog
  // text exactly as in the file, final newline included.
  EXPECT_EQ(info.output, "Tarnveil translation\nVersion 0.9\n\nChangelog:\nFirst translation.\n");
  const Result apply = runCli("apply " + quoted(image.path) + " " + quoted(dir.file("t.qpf")));
  ASSERT_EQ(apply.exitCode, 0) << apply.output;
  const Result again = runCli("extract " + quoted(image.path) + " " + quoted(dir.file("patched")));
  ASSERT_EQ(again.exitCode, 0) << again.output;
  // Extracting the patched image again and comparing with the edited file shows that apply wrote
  // the translated bytes where extract reads them.
  EXPECT_EQ(test::readFileBytes(dir.file("patched") / "0001.bin"), test::readFileBytes(dir.file("translated") / "0001.bin"));

  // A folder that holds files is refused, then replaced when asked.
  const Result refused = runCli("extract " + quoted(image.path) + " " + quoted(dir.file("patched")));
  // The patched folder already holds the files of the previous extract, so without --force extract
  // ends with exit code 1.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("Error: The folder"), std::string::npos) << refused.output;
  EXPECT_EQ(runCli("extract --force " + quoted(image.path) + " " + quoted(dir.file("patched"))).exitCode, 0);
}

TEST(TranslatorCli, MakePatchRefusesAndWritesNothing) {
  test::TempDir dir;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("release.bin"));
  ASSERT_EQ(runCli("extract " + quoted(image.path) + " " + quoted(dir.file("original"))).exitCode, 0);
  fs::copy(dir.file("original"), dir.file("translated"));
  writeText(dir.file("README.PDF"), "%PDF");
  const std::string folders = quoted(dir.file("original")) + " " + quoted(dir.file("translated"));
  const std::string out = " -o " + quoted(dir.file("t.qpf"));
  struct Case {
    std::string arguments;
    int exitCode;
    std::string expected;
  };
  // Each case breaks one input. Cases: a readme that does not exist, no --readme at all, a missing
  // changelog, a version of 8 characters where 7 fit, and the image file given where the
  // translated folder goes. Only the missing required option gives exit code 2; the others give 1.
  for (const Case& c : {
           Case{"make-patch " + folders + out + " --readme " + quoted(dir.file("none.pdf")) + " --version 1", 1,
                "Error: --readme: cannot open '"},
           Case{"make-patch " + folders + out + " --version 1", 2, "--readme is required"},
           Case{"make-patch " + folders + out + " --readme " + quoted(dir.file("README.PDF")) + " --version 1 --changelog " +
                    quoted(dir.file("none.txt")),
                1, "Error: --changelog: cannot open '"},
           Case{"make-patch " + folders + out + " --readme " + quoted(dir.file("README.PDF")) + " --version 12345678", 1,
                "room for 7"},
           Case{"make-patch " + quoted(dir.file("original")) + " " + quoted(image.path) + out + " --readme " +
                    quoted(dir.file("README.PDF")) + " --version 1",
                1, "is not a folder"},
       }) {
    SCOPED_TRACE(c.arguments);
    const Result result = runCli(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
    // Every refusal must leave no patch file, even a partly written one, since the same output
    // path is reused by each case.
    EXPECT_FALSE(fs::exists(dir.file("t.qpf")));
  }
}

// An existing patch is replaced only with --force; the help states the version's limit.
TEST(TranslatorCli, MakePatchReplacesAnEarlierPatchOnlyWithForce) {
  test::TempDir dir;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("release.bin"));
  ASSERT_EQ(runCli("extract " + quoted(image.path) + " " + quoted(dir.file("original"))).exitCode, 0);
  fs::copy(dir.file("original"), dir.file("translated"));
  writeText(dir.file("translated") / "0001.bin", "A translated line.");
  writeText(dir.file("translated") / "0002.bin", "Another one.");
  writeText(dir.file("README.PDF"), "%PDF");
  const std::string makePatch = "make-patch " + quoted(dir.file("original")) + " " + quoted(dir.file("translated")) +
                                " -o " + quoted(dir.file("t.qpf")) + " --readme " + quoted(dir.file("README.PDF")) +
                                " --version 1";
  const Result first = runCli(makePatch);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find(": 2 files changed"), std::string::npos) << first.output;
  // Keeps the first patch's bytes so the refused run can be shown to have left the file untouched.
  const std::vector<std::uint8_t> written = test::readFileBytes(dir.file("t.qpf"));

  // Changing a file makes the next patch differ from the first. A real replacement by --force is
  // then visible as unequal bytes.
  writeText(dir.file("translated") / "0002.bin", "Another one, changed.");
  const Result again = runCli(makePatch);
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("exists. Use --force to replace it"), std::string::npos) << again.output;
  EXPECT_EQ(test::readFileBytes(dir.file("t.qpf")), written);
  const Result forced = runCli(makePatch + " --force");
  EXPECT_EQ(forced.exitCode, 0) << forced.output;
  EXPECT_NE(test::readFileBytes(dir.file("t.qpf")), written);

  const Result help = runCli("help make-patch");
  // The help for make-patch must state the 7-character version limit and mention --force.
  EXPECT_NE(help.output.find("at most 7 characters"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("--force"), std::string::npos) << help.output;
}

}  // namespace
}  // namespace quill
