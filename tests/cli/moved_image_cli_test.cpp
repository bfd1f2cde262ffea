// An image whose in-place run was killed is then known by other names: moved, moved back, given a
// second name. Every name leads to the same partly patched image: check and verify say so through
// each, a run through the second name is stopped in turn, and the last run, through that name,
// finishes it to the bytes of a run that was never stopped.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "run/disc/disc_layout.h"
#include "support/child_process.h"
#include "support/entry_builder.h"
#include "support/full_release.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/run_command.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::quoted;

// A shell's exit codes for a program ended by SIGKILL, and patcher-cli's for a run stopped by Ctrl-C.
constexpr int kExitKilled = 128 + SIGKILL;
constexpr int kExitCancelled = 130;

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MovedImage : public ::testing::Test {
 protected:
  // By the build that pauses where the test's environment says until it is signalled or killed.
  std::vector<std::string> applyInPlacePaused(const fs::path& name) const {
    return {PAUSED_CLI_PATH, "apply", name.string(), patch.string(), "--in-place"};
  }

  // Each command, through this name, finds the journal of the interrupted run by the image's
  // identity, and says nothing better of the image.
  static void expectPartlyPatched(const fs::path& name, const std::vector<const char*>& commands) {
    for (const char* command : commands) {
      SCOPED_TRACE(command);
      const CommandResult said = test::runCli(std::string(command) + " " + quoted(name));
      EXPECT_EQ(said.exitCode, 1) << said.output;
      EXPECT_NE(said.output.find("This image was partly patched by a run that was interrupted on "), std::string::npos)
          << said.output;
      for (const char* never : {"whole.", "the expected release", "already patched"}) {
        EXPECT_EQ(said.output.find(never), std::string::npos) << never << ": " << said.output;
      }
    }
  }

  // The whole sequence on dir/image.bin and dir/patch.qpf; `patience` bounds each wait for a run
  // to reach the image.
  void killMoveStopAndFinish(std::chrono::seconds patience) {
    const fs::path expected = dir.file("expected.bin");
    fs::copy_file(image, expected);
    ASSERT_EQ(test::runCli("apply " + quoted(expected) + " " + quoted(patch)).exitCode, 0);
    const test::FileDigest whole = test::digestFile(expected);
    fs::remove(expected);  // room for the in-place run's prepared data
    const fs::path tmp = dir.file("tmp");
    const fs::path state = dir.file("state");
    fs::create_directory(tmp);
    test::ScopedEnvironment temporary("TMPDIR", tmp.string());
    test::ScopedEnvironment stateHome("XDG_STATE_HOME", state.string());

    // Killed once it has begun to write the image: sectors 916 to 948 are cleared early, by the
    // third write, and sector 22 is written last.
    const SectorBytes uncleared = test::readRawSectorAt(image, kClearedFirstSector);
    {
      test::ChildProcess run(applyInPlacePaused(image), output, test::pausedAt("write", 4, image.string(), mark));
      ASSERT_TRUE(test::waitForPause(run, mark, patience)) << readText(output);
      ASSERT_NE(test::readRawSectorAt(image, kClearedFirstSector), uncleared) << "paused before sector 916 was cleared";
      run.signal(SIGKILL);
      ASSERT_EQ(run.wait(), kExitKilled) << readText(output);
    }

    const fs::path moved = dir.file("moved away.bin");
    fs::rename(image, moved);
    expectPartlyPatched(moved, {"check", "verify"});
    fs::rename(moved, image);
    const fs::path second = dir.file("second name.bin");
    fs::create_hard_link(image, second);

    // Through the second name the run finishes the killed one: it writes again what that one wrote,
    // so the bytes need not change at first, but the time of the last write does. Stopped after
    // its first write to the image.
    {
      const auto writtenAt = fs::last_write_time(image);
      test::ChildProcess run(applyInPlacePaused(second), output, test::pausedAt("write", 2, second.string(), mark));
      ASSERT_TRUE(test::waitForPause(run, mark, patience)) << readText(output);
      ASSERT_NE(fs::last_write_time(image), writtenAt) << "paused before the image was written";
      run.signal(SIGINT);
      ASSERT_EQ(run.wait(), kExitCancelled) << readText(output);
      EXPECT_NE(readText(output).find("the next run on this image finishes this one"), std::string::npos)
          << readText(output);
    }
    expectPartlyPatched(image, {"check"});

    const CommandResult last = test::runCli("apply " + quoted(second) + " " + quoted(patch) + " --in-place");
    EXPECT_EQ(last.exitCode, 0) << last.output;
    EXPECT_NE(last.output.find("That run is now finished"), std::string::npos) << last.output;
    EXPECT_EQ(test::digestFile(image), whole);
    EXPECT_TRUE(fs::is_empty(tmp));
    const fs::path journals = state / "quillmere";
    EXPECT_TRUE(!fs::exists(journals) || fs::is_empty(journals)) << "a journal is left in " << journals;
    const CommandResult verify = test::runCli("verify " + quoted(image));
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
  }

  test::TempDir dir;
  fs::path image = dir.file("image.bin");
  fs::path patch = dir.file("patch.qpf");
  fs::path output = dir.file("output.txt");
  fs::path mark = dir.file("paused");
};

// Game files large enough that a run lasts long enough to be stopped twice; the last game file
// changes too, so a run stopped among its writes has not written everything.
TEST_F(MovedImage, AKilledRunIsFoundThroughEveryNameAndFinishedThroughASecondOne) {
  test::SyntheticImageOptions options;
  for (std::size_t i = 1; i < kGameFileCount; ++i) {
    if (isMovedGameFile(i)) options.sizes[i] = 120 * 1024;
  }
  test::writeSyntheticImage(image, options);
  test::PatchFileBuilder::withOneChange()
      .entry(patchEntryForGameFile(1143), test::wholeFileEntry(120 * 1024, {{0, {'z'}}}))
      .writeTo(patch);
  killMoveStopAndFinish(std::chrono::seconds(60));
}

TEST_F(MovedImage, OnAFullSizeImageAKilledRunIsFoundThroughEveryNameAndFinishedThroughASecondOne) {
  constexpr std::uintmax_t kRoomNeeded = std::uintmax_t{3} << 30;  // the image, its patched copy, its prepared data
  if (fs::space(dir.path()).available < kRoomNeeded) GTEST_SKIP() << "needs 3 GiB free in " << dir.path();
  test::writeFullRelease(dir.path());
  killMoveStopAndFinish(std::chrono::seconds(300));
}

}  // namespace
}  // namespace quill
