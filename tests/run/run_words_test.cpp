#include "run/checks/check_words.h"
#include "run/outcome/run_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/checks/release_checks.h"
#include "run/outcome/run_result.h"

namespace quill {
namespace {

// Each release check as check prints it (passed and failed) and as the run's message, which the
// dialog shows under "Error", says it: the same check, the same sectors.
struct ReleaseCheckWords {
  RunOutcome check;
  const char* passedLine;
  const char* failedLine;
  const char* runMessage;
};

TEST(RunWords, EachReleaseCheckIsNamedAlikeByCheckAndByTheRun) {
  const ReleaseCheckWords cases[] = {
      {RunOutcome::BadSector22, "Root directory (sector 22): ok", "Root directory (sector 22): incorrect CRC32",
       "Cannot patch this version of the game:\nincorrect CRC32 on sector 22."},
      {RunOutcome::BadSectors916, "Sectors 916 to 948: ok", "Sectors 916 to 948: incorrect CRC32",
       "Cannot patch this version of the game:\nincorrect CRC32 on sectors 916 to 948."},
      {RunOutcome::BadExecutable, "Executable BOOTPRG.EXE: ok", "Executable BOOTPRG.EXE: incorrect CRC32",
       "Cannot patch this version of the game:\nincorrect CRC32 on file BOOTPRG.EXE."},
  };
  ASSERT_EQ(std::size(cases), std::size(kReleaseChecks));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ReleaseCheckWords& c = cases[i];
    SCOPED_TRACE(c.passedLine);
    EXPECT_EQ(kReleaseChecks[i], c.check) << "the checks in the run's order";
    EXPECT_EQ(releaseCheckLine(c.check, false), c.passedLine);
    EXPECT_EQ(releaseCheckLine(c.check, true), c.failedLine);
    EXPECT_EQ(releaseCheckMessage(c.check), c.runMessage);
    const RunMessage shown = runMessage(RunResult{.kind = RunResultKind::ReleaseCheckFailed, .failedCheck = c.check});
    EXPECT_EQ(shown.text, c.runMessage);
    EXPECT_EQ(shown.caption, std::optional<std::string>(kErrorCaption));
  }
  EXPECT_EQ(releaseCheckMessage(RunOutcome::Completed), "");

  // check's report puts each check's verdict on its own check's line.
  const ReleaseReport report{.rootDirectory = std::nullopt,
                             .clearedSectors = RunOutcome::BadSectors916,
                             .executable = std::nullopt,
                             .listsReadme = false};
  EXPECT_EQ(releaseCheckLines(report),
            (std::vector<std::string>{cases[0].passedLine, cases[1].failedLine, cases[2].passedLine}));
}

TEST(RunWords, AFileThatCannotBeOpenedIsNamedWithItsPathAndReason) {
  EXPECT_EQ(cannotOpenText(InputFile::Image, "/discs/game.bin", "No such file or directory"),
            "Cannot find or open original Iso.\n'/discs/game.bin': No such file or directory.");
  EXPECT_EQ(cannotOpenText(InputFile::Patch, "/discs/p.qpf", "Permission denied"),
            "Cannot find or open patch file.\n'/discs/p.qpf': Permission denied.");
  // The run says the same of the image it could not open as check and verify do.
  const RunMessage shown = runMessage(RunResult{.kind = RunResultKind::CannotOpenImage,
                                                .path = "/discs/game.bin",
                                                .reason = "No such file or directory"});
  EXPECT_EQ(shown.text, cannotOpenText(InputFile::Image, "/discs/game.bin", "No such file or directory"));
}

}  // namespace
}  // namespace quill
