// The command line given what an attacker would give it: FIFOs, devices and sockets where files
// belong. Every case must end on its own with a message that says what the path is; a watchdog
// (`timeout`) only turns a hang into a failure, nothing is timed.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include "run/disc/disc_layout.h"
#include "run/files/game_file_placement.h"
#include "translator/translation_folder.h"
#include "support/child_process.h"
#include "support/hostile_patches.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/run_command.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;

using test::quoted;

// A hang is killed after this long and reads as exit 137: far beyond what any case needs.
constexpr const char* kWatchdog = "timeout -s KILL 300 ";

// The program under the watchdog, with nothing to read on its standard input.
CommandResult runWatched(const std::string& arguments) {
  return test::runProgram(std::string(kWatchdog) + PATCHER_CLI_PATH, arguments + " </dev/null");
}

void makeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) {
  test::writeFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The names in the folder that start with `prefix`.
std::vector<fs::path> namesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

// How long a run may take to reach what a test waits for, on a busy machine.
constexpr std::chrono::seconds kPatience{60};

bool isFifo(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

class CliHostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::commandExists("timeout")) GTEST_SKIP() << "no timeout command for the watchdog";
    test::writeSyntheticImage(image);
    test::PatchFileBuilder::withOneChange().writeTo(patch);
    pristine = test::digestFile(image);
  }

  test::TempDir dir;
  fs::path image = dir.file("image.bin");
  fs::path patch = dir.file("patch.qpf");
  fs::path fifo = dir.file("fifo");
  test::FileDigest pristine{};
};

TEST_F(CliHostileInput, AFifoWhereAFileBelongsIsRefusedWithoutWaiting) {
  const fs::path cue = dir.file("fifo.cue");
  const fs::path original = dir.file("original");
  const fs::path translated = dir.file("translated");
  const fs::path out = dir.file("out.qpf");
  makeFifo(fifo);
  makeFifo(cue);
  ASSERT_EQ(runWatched("extract " + quoted(image) + " " + quoted(original)).exitCode, 0);
  ASSERT_EQ(runWatched("extract " + quoted(image) + " " + quoted(translated)).exitCode, 0);
  const std::string makePatch = "make-patch " + quoted(original) + " " + quoted(translated) + " -o " + quoted(out) +
                                " --version 1.0 ";
  const fs::path readme = dir.file("readme.pdf");
  std::ofstream(readme) << "%PDF-1.4 a readme";

  struct Case {
    const char* name;
    std::string arguments;
    fs::path refused;  // the path the message names
  };
  const std::vector<Case> cases = {
      {"patch", "apply " + quoted(image) + " " + quoted(fifo), fifo},
      {"patch, in place", "apply --in-place " + quoted(image) + " " + quoted(fifo), fifo},
      {"image", "apply " + quoted(fifo) + " " + quoted(patch), fifo},
      {"cue sheet", "apply " + quoted(cue) + " " + quoted(patch), cue},
      {"info", "info " + quoted(fifo), fifo},
      {"check", "check " + quoted(fifo), fifo},
      {"verify", "verify " + quoted(fifo), fifo},
      {"extract's image", "extract " + quoted(fifo) + " " + quoted(dir.file("x")), fifo},
      {"--readme", makePatch + "--readme " + quoted(fifo), fifo},
      {"--changelog", makePatch + "--readme " + quoted(readme) + " --changelog " + quoted(fifo), fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = runWatched(c.arguments);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(c.refused.string() + "': is a FIFO, not a file"), std::string::npos) << result.output;
    EXPECT_TRUE(isFifo(c.refused));
  }
  EXPECT_EQ(test::digestFile(image), pristine);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(CliHostileInput, DevicesAndSocketsAreNamedForWhatTheyAre) {
  const fs::path socketPath = dir.file("socket");
  const int socketDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socketDescriptor, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
  std::copy_n(socketPath.c_str(), socketPath.string().size(), address.sun_path);
  ASSERT_EQ(::bind(socketDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"apply " + quoted(image) + " /dev/zero", "'/dev/zero': is a character device, not a file"},
      {"apply /dev/null " + quoted(patch), "'/dev/null': is a character device, not a file"},
      {"info /dev/zero", "'/dev/zero': is a character device, not a file"},
      {"apply " + quoted(image) + " " + quoted(socketPath), "': is a socket, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult result = runWatched(c.arguments);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
  ::close(socketDescriptor);
  EXPECT_EQ(test::digestFile(image), pristine);
}

// A FIFO named like the working copy an interrupted run leaves is no leftover of ours: the run
// neither waits on it nor removes it, and patches the image.
TEST_F(CliHostileInput, AFifoNamedLikeALeftoverIsLeftAlone) {
  const fs::path leftover = dir.file(".image.bin.quillmere-AAAAAA");
  makeFifo(leftover);
  for (const char* mode : {"", " --in-place"}) {
    SCOPED_TRACE(mode);
    test::writeSyntheticImage(image);
    const CommandResult result = runWatched("apply " + quoted(image) + " " + quoted(patch) + mode);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(isFifo(leftover));
    EXPECT_NE(test::digestFile(image), pristine);
    EXPECT_EQ(runWatched("verify " + quoted(image)).exitCode, 0);
  }
}

// info reads only the fixed part and the records' first bytes: a disc image (the two files
// swapped) is refused as no patch, not shown with empty texts.
TEST_F(CliHostileInput, InfoRefusesADiscImage) {
  const CommandResult result = runWatched("info " + quoted(image));
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Error: '" + image.string() + "' is not a patch file: entry 0 starts inside the fixed part"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("Changelog"), std::string::npos) << result.output;
}

// The worst patches against the decoder, given to apply in both modes: each refused before the
// first write, its message naming the limit it passes; the image is left as it was. 256 MiB of
// one repeated 0 are empty records, applied without being unpacked: what is refused is the files
// the entries make, which cannot all fit.
TEST_F(CliHostileInput, CraftedPatchesThatWouldUnpackWithoutEndAreRefusedBeforeTheFirstWrite) {
  constexpr std::int32_t kLargestBlock = 256 * 1024 * 1024;
  const auto executableSize = static_cast<std::int32_t>(kExecutableSize);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> patch;
    std::string limit;
  };
  const std::vector<Case> cases = {
      {"every entry one whole-file entry, one leaf, 256 MiB of empty records",
       test::everyEntryPatch(executableSize, test::oneLeafBlock(kLargestBlock)),
       "do not fit on the disc: file 137 would overwrite file 142."},
      {"every entry one whole-file entry of 256 MiB",
       test::everyEntryPatch(kLargestBlock, test::oneLeafBlock(kLargestBlock)),
       "do not fit on the disc: file 161 would end at sector 333565, past sector 278074."},
      {"a code tree 255 levels deep", test::everyEntryPatch(executableSize, test::deepestTreeBlock(4096)),
       "entry 0: compressed block: its code tree is 255 levels deep, above the limit of 57"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"", " --in-place"}) {
      SCOPED_TRACE(std::string(c.name) + mode);
      test::writeFileBytes(patch, c.patch);
      const CommandResult result = runWatched("apply " + quoted(image) + " " + quoted(patch) + mode);
      EXPECT_EQ(result.exitCode, 1) << result.output;
      EXPECT_NE(result.output.find(c.limit), std::string::npos) << result.output;
      EXPECT_EQ(result.output.find("partly patched"), std::string::npos) << result.output;
      EXPECT_EQ(test::digestFile(image), pristine);
    }
  }
}

// extract --force into a folder where links were planted at the names it writes: the links are
// replaced by the game's files and what they led to stays as it was; no file appears outside.
TEST_F(CliHostileInput, ExtractWithForceReplacesLinksInTheFolderAndNeverWritesThroughThem) {
  const fs::path folder = dir.file("out");
  const fs::path victim = dir.file("victim");
  fs::create_directories(folder);
  fs::create_directories(victim);
  writeText(victim / "secret.txt", "secret");
  writeText(victim / "notes.txt", "notes");
  fs::create_symlink("../victim/secret.txt", folder / "0000.bin");
  fs::create_symlink(victim / "notes.txt", folder / "manifest.txt");
  fs::create_symlink(victim / "new.txt", folder / "0005.bin");  // leads nowhere yet
  const CommandResult result = runWatched("extract --force " + quoted(image) + " " + quoted(folder));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(readText(victim / "secret.txt"), "secret");
  EXPECT_EQ(readText(victim / "notes.txt"), "notes");
  EXPECT_FALSE(fs::exists(fs::symlink_status(victim / "new.txt")));
  for (const char* name : {"0000.bin", "manifest.txt", "0005.bin"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name))) << name;
  }
  EXPECT_TRUE(namesStartingWith(folder, ".quillmere-extract-").empty());
  EXPECT_EQ(runWatched("verify " + quoted(image)).exitCode, 0);
}

// The folder named for extract is a link, a file or a FIFO: refused at once, nothing written.
TEST_F(CliHostileInput, ExtractRefusesSomethingOtherThanAFolderAsItsFolder) {
  const fs::path elsewhere = dir.file("elsewhere");
  fs::create_directory(elsewhere);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"link", [&](const fs::path& p) { fs::create_directory_symlink(elsewhere, p); },
       "': it is a symbolic link, not a folder."},
      {"file", [](const fs::path& p) { writeText(p, "x"); }, "': it is a file, not a folder."},
      {"fifo", [](const fs::path& p) { makeFifo(p); }, "': it is a FIFO, not a folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.file(std::string("out-") + c.name);
    c.make(folder);
    const CommandResult result = runWatched("extract --force " + quoted(image) + " " + quoted(folder));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Error: Cannot extract into '" + folder.string() + c.message), std::string::npos)
        << result.output;
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A translator's workshop: the release extracted twice, many files of the copy changed, so that
// extract and make-patch have work enough to be interrupted while they write.
class CliTranslatorTools : public CliHostileInput {
 protected:
  void SetUp() override {
    CliHostileInput::SetUp();
    test::SyntheticImageOptions options;
    for (std::size_t i = 1; i < kGameFileCount; ++i) {
      if (isMovedGameFile(i)) options.sizes[i] = 64 * 1024;
    }
    test::writeSyntheticImage(image, options);
    ASSERT_EQ(runWatched("extract " + quoted(image) + " " + quoted(original)).exitCode, 0);
    ASSERT_EQ(runWatched("extract " + quoted(image) + " " + quoted(translated)).exitCode, 0);
    for (std::size_t i = 1; i < kGameFileCount; ++i) {
      if (!isMovedGameFile(i)) continue;
      const fs::path file = translated / gameFileName(i);
      std::vector<std::uint8_t> bytes = test::readFileBytes(file);
      bytes[bytes.size() / 2] ^= 0x5A;
      test::writeFileBytes(file, bytes);
    }
    writeText(readme, "%PDF-1.4 the translators' notes");
  }

  std::string arguments() const {
    return "make-patch " + quoted(original) + " " + quoted(translated) + " -o " + quoted(out) + " --readme " +
           quoted(readme) + " --version 1.0";
  }
  std::vector<std::string> argv() const {
    return {PATCHER_CLI_PATH, "make-patch", original.string(), translated.string(), "-o", out.string(),
            "--readme", readme.string(), "--version", "1.0"};
  }
  std::vector<fs::path> pending() const { return namesStartingWith(dir.path(), ".out.qpf.partial-"); }
  // By the build that pauses where the test's environment says until it is signalled or killed.
  std::vector<std::string> pausedArgv() const {
    std::vector<std::string> paused = argv();
    paused[0] = PAUSED_CLI_PATH;
    return paused;
  }
  // Paused at the first write to the patch's temporary file.
  std::map<std::string, std::string> pausedWhileWriting() const {
    return test::pausedAt("write", 1, ".out.qpf.partial-", mark);
  }

  fs::path original = dir.file("original");
  fs::path translated = dir.file("translated");
  fs::path readme = dir.file("readme.pdf");
  fs::path out = dir.file("out.qpf");
  fs::path log = dir.file("log.txt");
  fs::path mark = dir.file("paused");
};

// -o naming one of the inputs, even with --force: refused, the input as it was, and no claim
// that anything was verified.
TEST_F(CliTranslatorTools, AnOutputThatIsOneOfTheInputsIsRefused) {
  for (const fs::path& input : {readme, original / "0003.bin", translated / "BOOTPRG.EXE"}) {
    SCOPED_TRACE(input);
    const std::vector<std::uint8_t> before = test::readFileBytes(input);
    const std::string command = "make-patch " + quoted(original) + " " + quoted(translated) + " -o " + quoted(input) +
                                " --readme " + quoted(readme) + " --version 1.0 --force";
    const CommandResult result = runWatched(command);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("one of the inputs"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("verified"), std::string::npos) << result.output;
    EXPECT_EQ(test::readFileBytes(input), before);
  }
}

// Ctrl-C (and the other requests to stop) while the patch is being written: exit 130 and no file
// left, neither the patch nor its temporary.
TEST_F(CliTranslatorTools, CtrlCWhileThePatchIsWrittenLeavesNothing) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    test::ChildProcess run(pausedArgv(), log, pausedWhileWriting());
    ASSERT_TRUE(test::waitForPause(run, mark, kPatience)) << readText(log);
    ASSERT_FALSE(pending().empty());
    run.signal(signalNumber);
    EXPECT_EQ(run.wait(), 130) << readText(log);
    EXPECT_NE(readText(log).find("Error: Cancelled. No patch file was written."), std::string::npos) << readText(log);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(pending().empty());
  }
}

// Ctrl-C while extract writes: exit 130, every file written is whole, no temporary is left, and
// the folder has no manifest, which tells that the extraction did not finish.
TEST_F(CliTranslatorTools, CtrlCWhileExtractWritesLeavesWholeFilesAndNoManifest) {
  const fs::path folder = dir.file("again");
  // Paused as 0101.bin is about to take its name, after the executable and 0000.bin to 0100.bin.
  test::ChildProcess run({PAUSED_CLI_PATH, "extract", image.string(), folder.string()}, log,
                         test::pausedAt("rename", 1 + 101 + 1, (folder / "").string(), mark));
  ASSERT_TRUE(test::waitForPause(run, mark, kPatience)) << readText(log);
  ASSERT_TRUE(fs::exists(folder / "0100.bin"));
  run.signal(SIGINT);
  ASSERT_EQ(run.wait(), 130) << readText(log);
  EXPECT_NE(readText(log).find("Error: Cancelled. The files written so far are whole"), std::string::npos)
      << readText(log);
  EXPECT_FALSE(fs::exists(folder / "manifest.txt"));
  EXPECT_TRUE(namesStartingWith(folder, ".quillmere-extract-").empty());
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++files;
    EXPECT_EQ(test::readFileBytes(entry.path()), test::readFileBytes(original / entry.path().filename()))
        << entry.path();
  }
  EXPECT_LT(files, kGameFileCount + 1);
}

// A kill that cannot be caught leaves the temporary file; the next make-patch removes it and
// writes the patch.
TEST_F(CliTranslatorTools, TheNextMakePatchRemovesWhatAKilledOneLeft) {
  {
    test::ChildProcess run(pausedArgv(), log, pausedWhileWriting());
    ASSERT_TRUE(test::waitForPause(run, mark, kPatience)) << readText(log);
    ASSERT_FALSE(pending().empty());
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait(), 128 + SIGKILL);
  }
  EXPECT_FALSE(fs::exists(out));
  ASSERT_FALSE(pending().empty());
  const CommandResult again = runWatched(arguments());
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(runWatched("info " + quoted(out)).exitCode, 0);
}

// The README given as a device, or as a sparse file far larger than the disc's room: refused by
// type or by length, before anything is read.
TEST_F(CliTranslatorTools, AReadmeThatIsADeviceOrTooLargeIsRefusedBeforeItIsRead) {
  const fs::path sparse = dir.file("huge.pdf");
  writeText(sparse, "");
  fs::resize_file(sparse, std::uint64_t{64} << 30);
  struct Case {
    fs::path readme;
    std::string message;
  };
  for (const Case& c : {Case{"/dev/zero", "--readme: cannot open '/dev/zero': is a character device, not a file."},
                        Case{sparse, "' is 68719476736 bytes long; the disc has room for"}}) {
    SCOPED_TRACE(c.readme);
    const std::string command = "make-patch " + quoted(original) + " " + quoted(translated) + " -o " + quoted(out) +
                                " --readme " + quoted(c.readme) + " --version 1.0";
    const CommandResult result = runWatched(command);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace quill
