// The command line driven the way users break it: closed streams, a missing temporary folder,
// Ctrl-C and kill requests in the middle of a run, two runs at once, a reader that goes away.
// Each test looks at the image's bytes afterwards.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <fstream>
#include <sstream>
#include <thread>

#include "run/disc/disc_layout.h"
#include "support/child_process.h"
#include "support/image_inspection.h"
#include "support/entry_builder.h"
#include "support/full_release.h"
#include "support/patch_file_builder.h"
#include "support/run_command.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;

std::string quoted(const fs::path& path) { return test::shellQuoted(path.string()); }

CommandResult runCli(const std::string& arguments) {
  return test::runCommand(std::string(PATCHER_CLI_PATH) + " " + arguments);
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool hasWorkingCopy(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".quillmere-") != std::string::npos) return true;
  }
  return false;
}

class CliSafety : public ::testing::Test {
 protected:
  // Game files large enough that a run lasts long enough to be interrupted.
  void writeLargeRelease() {
    test::SyntheticImageOptions options;
    for (std::size_t i = 1; i < kGameFileCount; ++i) {
      if (isMovedGameFile(i)) options.sizes[i] = 120 * 1024;
    }
    test::writeSyntheticImage(image, options);
    pristine = test::digestFile(image);
  }
  void writeSmallRelease() {
    test::writeSyntheticImage(image);
    pristine = test::digestFile(image);
  }

  std::vector<std::string> apply(std::vector<std::string> extra = {}) const {
    std::vector<std::string> argv{PATCHER_CLI_PATH, "apply", image.string(), patch.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
  // The same, by the build that pauses where the test's environment says until it is signalled:
  // the signal then always finds the run at that point.
  std::vector<std::string> applyPaused(std::vector<std::string> extra = {}) const {
    std::vector<std::string> argv = apply(std::move(extra));
    argv[0] = PAUSED_CLI_PATH;
    return argv;
  }

  bool imageIsWholeAndPatched() const {
    const CommandResult verify = runCli("verify " + quoted(image));
    return verify.exitCode == 0 && test::digestFile(image) != pristine;
  }

  // Stops an in-place run of the patch on the image by each signal once it has begun to write the
  // image itself; then check and verify name the interrupted run (never "whole" or "already
  // patched"), and the next apply finishes it to the bytes a whole run gives.
  void interruptInPlaceRunsAndFinishThem(const std::vector<int>& signals, std::chrono::seconds patience) {
    const fs::path original = dir.file("original.bin");
    const fs::path expected = dir.file("expected.bin");
    fs::copy_file(image, original);
    fs::copy_file(image, expected);
    ASSERT_EQ(runCli("apply " + quoted(expected) + " " + quoted(patch) + " 2>&1").exitCode, 0);
    const test::FileDigest whole = test::digestFile(expected);
    const fs::path tmp = dir.file("tmp");
    fs::create_directory(tmp);
    test::ScopedEnvironment temporary("TMPDIR", tmp.string());
    test::ScopedEnvironment state("XDG_STATE_HOME", dir.file("state").string());
    const SectorBytes unclearedSector = test::readRawSectorAt(image, kClearedFirstSector);

    for (const int signalNumber : signals) {
      SCOPED_TRACE(signalNumber);
      fs::remove(image);
      fs::copy_file(original, image);
      // Sectors 916 to 948 are cleared early, by the third write, right after the README's sectors,
      // and sector 22 is written last: stopped before the fourth write, the image no longer passes
      // the release checks and its journal still has pieces to finish.
      test::ChildProcess run(applyPaused({"--in-place"}), output, test::pausedAt("write", 4, image.string(), mark));
      ASSERT_TRUE(test::waitForPause(run, mark, patience)) << readText(output);
      ASSERT_NE(test::readRawSectorAt(image, kClearedFirstSector), unclearedSector) << "paused before sector 916 was cleared";
      run.signal(signalNumber);
      const int status = run.wait();
      ASSERT_EQ(status, signalNumber == SIGKILL ? 128 + SIGKILL : 130) << readText(output);
      if (signalNumber == SIGINT) {
        EXPECT_NE(readText(output).find("the next run on this image finishes this one"), std::string::npos) << readText(output);
      }

      for (const char* command : {"check", "verify"}) {
        const CommandResult said = runCli(std::string(command) + " " + quoted(image) + " 2>&1");
        EXPECT_EQ(said.exitCode, 1) << said.output;
        EXPECT_NE(said.output.find("This image was partly patched by a run that was interrupted on "), std::string::npos)
            << said.output;
        for (const char* never : {"whole.", "the expected release", "already patched"}) {
          EXPECT_EQ(said.output.find(never), std::string::npos) << command << ": " << said.output;
        }
      }

      const CommandResult next = runCli("apply --in-place " + quoted(image) + " " + quoted(patch) + " 2>&1");
      EXPECT_EQ(next.exitCode, 0) << next.output;
      EXPECT_NE(next.output.find("That run is now finished"), std::string::npos) << next.output;
      EXPECT_EQ(test::digestFile(image), whole);
      EXPECT_TRUE(fs::is_empty(tmp));
      EXPECT_EQ(runCli("verify " + quoted(image)).exitCode, 0);
    }
  }

  void SetUp() override { test::PatchFileBuilder::withOneChange().writeTo(patch); }

  test::TempDir dir;
  fs::path image = dir.file("image.bin");
  fs::path patch = dir.file("patch.qpf");
  fs::path output = dir.file("output.txt");
  fs::path mark = dir.file("paused");
  test::FileDigest pristine{};
};

TEST_F(CliSafety, ClosedStandardStreamsNeverReachTheImage) {
  for (const char* mode : {"", " --in-place"}) {
    SCOPED_TRACE(mode);
    writeSmallRelease();
    const SectorBytes sector0 = test::readRawSectorAt(image, 0);
    const CommandResult result =
        test::runCommand(std::string(PATCHER_CLI_PATH) + " apply " + quoted(image) + " " + quoted(patch) + mode +
                         " <&- >&- 2>&-; echo \"exit $?\"");
    EXPECT_EQ(result.output, "exit 0\n");
    EXPECT_TRUE(imageIsWholeAndPatched());
    EXPECT_EQ(test::readRawSectorAt(image, 0), sector0);
  }
}

TEST_F(CliSafety, AMissingTemporaryFolderStopsOnlyTheInPlaceRunAndBeforeItWrites) {
  writeSmallRelease();
  const std::string missing = "TMPDIR=" + quoted(dir.file("no such folder")) + " ";
  const CommandResult inPlace = test::runCommand(missing + PATCHER_CLI_PATH + " apply " + quoted(image) + " " +
                                                 quoted(patch) + " --in-place 2>&1");
  EXPECT_EQ(inPlace.exitCode, 1);
  EXPECT_NE(inPlace.output.find("Cannot create the folder"), std::string::npos) << inPlace.output;
  EXPECT_EQ(inPlace.output.find("partly patched"), std::string::npos) << inPlace.output;
  EXPECT_EQ(test::digestFile(image), pristine);

  // The replace run needs no temporary folder.
  const CommandResult replace =
      test::runCommand(missing + PATCHER_CLI_PATH + " apply " + quoted(image) + " " + quoted(patch) + " 2>&1");
  EXPECT_EQ(replace.exitCode, 0) << replace.output;
  EXPECT_TRUE(imageIsWholeAndPatched());
}

TEST_F(CliSafety, ASignalAtTheFirstWriteCancelsAndLeavesTheImageByteForByte) {
  writeLargeRelease();
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    // Paused at the first write to the working copy.
    test::ChildProcess run(applyPaused(), output, test::pausedAt("write", 1, ".quillmere-", mark));
    ASSERT_TRUE(test::waitForPause(run, mark)) << readText(output);
    ASSERT_TRUE(hasWorkingCopy(dir.path()));
    run.signal(signalNumber);
    EXPECT_EQ(run.wait(), 130) << readText(output);
    EXPECT_NE(readText(output).find("Error: Cancelled. The image is unchanged."), std::string::npos) << readText(output);
    EXPECT_EQ(test::digestFile(image), pristine);
    EXPECT_FALSE(hasWorkingCopy(dir.path()));
  }
}

TEST_F(CliSafety, CtrlCWhileAnInPlaceRunExtractsLeavesTheImageAndNoFolder) {
  writeLargeRelease();
  const fs::path tmp = dir.file("tmp");
  fs::create_directory(tmp);
  // Paused at the first write into the temporary folder.
  std::map<std::string, std::string> environment = test::pausedAt("write", 1, (tmp / "").string(), mark);
  environment.emplace("TMPDIR", tmp.string());
  test::ChildProcess run(applyPaused({"--in-place"}), output, environment);
  ASSERT_TRUE(test::waitForPause(run, mark)) << readText(output);
  ASSERT_FALSE(fs::is_empty(tmp));
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(), 130) << readText(output);
  EXPECT_EQ(test::digestFile(image), pristine);
  EXPECT_TRUE(fs::is_empty(tmp));
}

// Killed or stopped by Ctrl-C while the in-place run writes the image itself.
TEST_F(CliSafety, AnInPlaceRunKilledOrStoppedMidWriteIsFinishedByTheNextRun) {
  writeLargeRelease();
  // The last game file changes too: a run stopped among its writes has not written everything.
  test::PatchFileBuilder::withOneChange()
      .entry(patchEntryForGameFile(1143), test::wholeFileEntry(120 * 1024, {{0, {'z'}}}))
      .writeTo(patch);
  interruptInPlaceRunsAndFinishThem({SIGKILL, SIGINT}, std::chrono::seconds(10));
}

// The same Ctrl-C on an image of a real disc's size, with a patch that changes a third of its files.
TEST_F(CliSafety, ACtrlCOnAFullSizeImageInPlaceIsFinishedByTheNextRun) {
  constexpr std::uintmax_t kRoomNeeded = std::uintmax_t{3} << 30;  // three copies of the image and its prepared data
  if (fs::space(dir.path()).available < kRoomNeeded) GTEST_SKIP() << "needs 3 GiB free in " << dir.path();
  test::writeFullRelease(dir.path());
  interruptInPlaceRunsAndFinishThem({SIGINT}, std::chrono::seconds(300));
}

TEST_F(CliSafety, ASecondRunOnTheSameImageIsRefusedAtOnce) {
  writeLargeRelease();
  test::ChildProcess first(apply(), output);
  ASSERT_TRUE(test::waitFor("a working copy", [&] { return hasWorkingCopy(dir.path()); })) << readText(output);
  const CommandResult second = runCli("apply " + quoted(image) + " " + quoted(patch) + " 2>&1");
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.output.find("Error: The image is in use by another run."), std::string::npos) << second.output;
  EXPECT_EQ(first.wait(), 0) << readText(output);
  EXPECT_TRUE(imageIsWholeAndPatched());
}

TEST_F(CliSafety, AReaderThatGoesAwayDoesNotStopTheRun) {
  writeSmallRelease();
  const fs::path status = dir.file("status");
  test::runCommand("{ " + std::string(PATCHER_CLI_PATH) + " apply " + quoted(image) + " " + quoted(patch) +
                   "; echo $? > " + quoted(status) + "; } | head -c 1 > /dev/null");
  EXPECT_EQ(readText(status), "0\n");
  EXPECT_TRUE(imageIsWholeAndPatched());
  EXPECT_FALSE(hasWorkingCopy(dir.path()));
}

TEST_F(CliSafety, KeepOriginalAndVerify) {
  writeSmallRelease();
  const CommandResult both = runCli("apply " + quoted(image) + " " + quoted(patch) + " --in-place --keep-original 2>&1");
  EXPECT_EQ(both.exitCode, 2) << both.output;

  const CommandResult kept = runCli("apply " + quoted(image) + " " + quoted(patch) + " --keep-original 2>&1");
  EXPECT_EQ(kept.exitCode, 0) << kept.output;
  EXPECT_EQ(test::digestFile(dir.file("image.orig.bin")), pristine);

  const CommandResult whole = runCli("verify " + quoted(image));
  EXPECT_EQ(whole.exitCode, 0);
  EXPECT_NE(whole.output.find("Faulty sectors: 0\n"), std::string::npos) << whole.output;
  EXPECT_NE(whole.output.find("The image is whole.\n"), std::string::npos) << whole.output;

  {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff{kExecutableSector} * kRawSectorSize + 100);
    file.put('\x7F');
  }
  const CommandResult damaged = runCli("verify " + quoted(image));
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_NE(damaged.output.find("  sector 28: bad EDC\n"), std::string::npos) << damaged.output;
  EXPECT_NE(damaged.output.find("The image is damaged.\n"), std::string::npos) << damaged.output;
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// A CHD run interrupted while chdman compresses: a stand-in chdman (its "CHD" is the raw image
// itself) that hangs there, copied into the test's folder so that its processes are the test's own.
class CliChdSafety : public CliSafety {
 protected:
  void SetUp() override {
    CliSafety::SetUp();
    fs::create_directories(bin);
    fs::create_directories(tmp);
    fs::copy_file(QUILL_STAND_IN_CHDMAN, bin / "chdman");
    fs::permissions(bin / "chdman", fs::perms::owner_all);
    writeSmallRelease();
    fs::rename(image, chd);
  }

  std::vector<std::string> applyChd() const { return {PATCHER_CLI_PATH, "apply", chd.string(), patch.string()}; }
  std::map<std::string, std::string> environment(const std::string& mode) const {
    return {{"PATH", bin.string()}, {"TMPDIR", tmp.string()}, {"QUILL_STAND_IN_MODE", mode}};
  }

  // How many processes run the test's own chdman.
  int chdmanProcesses() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code error;
      const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
      if (!error && exe == bin / "chdman") ++count;
    }
    return count;
  }

  // chdman writes the whole CD out first: slower than the ten seconds of waitFor on a busy machine.
  static bool waitForCompression(const std::function<bool()>& condition) {
    return test::waitFor("chdman compressing beside a working copy", condition, std::chrono::seconds(120));
  }

  fs::path bin = dir.file("bin");
  fs::path tmp = dir.file("tmp");
  fs::path chd = dir.file("Tarnveil.chd");
};

TEST_F(CliChdSafety, CtrlCWhileCompressingEndsChdmanAndLeavesTheChdAndNothingBehind) {
  test::ChildProcess run(applyChd(), output, environment("hang-create"));
  // The working copy beside the CHD exists from the start of the compression on.
  ASSERT_TRUE(waitForCompression([&] { return chdmanProcesses() == 1 && hasWorkingCopy(dir.path()); })) << readText(output);
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(), 130) << readText(output);
  EXPECT_NE(readText(output).find("Error: Cancelled. The image is unchanged."), std::string::npos) << readText(output);
  EXPECT_EQ(chdmanProcesses(), 0) << "chdman was ended and waited for";
  EXPECT_EQ(test::digestFile(chd), pristine);
  EXPECT_FALSE(hasWorkingCopy(dir.path()));
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(CliChdSafety, AKilledRunTakesChdmanWithItAndTheNextRunRemovesWhatItLeft) {
  test::ChildProcess run(applyChd(), output, environment("hang-create"));
  ASSERT_TRUE(waitForCompression([&] { return chdmanProcesses() == 1 && hasWorkingCopy(dir.path()); })) << readText(output);
  run.signal(SIGKILL);
  EXPECT_EQ(run.wait(), 128 + SIGKILL);
  EXPECT_TRUE(test::waitFor("chdman to end with the run", [&] { return chdmanProcesses() == 0; }));
  EXPECT_EQ(test::digestFile(chd), pristine);
  EXPECT_FALSE(fs::is_empty(tmp)) << "the killed run's private folder is still there";

  test::ChildProcess next(applyChd(), output, environment(""));
  EXPECT_EQ(next.wait(), 0) << readText(output);
  EXPECT_NE(readText(output).find("Removed the leftover of an interrupted run"), std::string::npos) << readText(output);
  EXPECT_NE(test::digestFile(chd), pristine);
  EXPECT_FALSE(hasWorkingCopy(dir.path()));
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
}  // namespace quill
