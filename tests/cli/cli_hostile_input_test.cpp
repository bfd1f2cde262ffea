// The command line given what an attacker would give it: FIFOs, devices and sockets where files
// belong. Every case must end on its own with a message that says what the path is; a watchdog
// (`timeout`) only turns a hang into a failure, nothing is timed.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "run/disc_layout.h"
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

std::string quoted(const fs::path& path) { return test::shellQuoted(path.string()); }

// A hang is killed after this long and reads as exit 137: far beyond what any case needs.
constexpr const char* kWatchdog = "timeout -s KILL 300 ";

CommandResult runCli(const std::string& arguments) {
  return test::runCommand(std::string(kWatchdog) + PATCHER_CLI_PATH + " " + arguments + " 2>&1 </dev/null");
}

void makeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

bool isFifo(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

class CliHostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::commandExists("timeout")) GTEST_SKIP() << "no timeout command for the watchdog";
    test::writeSyntheticImage(image);
    test::PatchFileBuilder().writeTo(patch);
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
  ASSERT_EQ(runCli("extract " + quoted(image) + " " + quoted(original)).exitCode, 0);
  ASSERT_EQ(runCli("extract " + quoted(image) + " " + quoted(translated)).exitCode, 0);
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
    const CommandResult result = runCli(c.arguments);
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
    const CommandResult result = runCli(c.arguments);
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
    const CommandResult result = runCli("apply " + quoted(image) + " " + quoted(patch) + mode);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(isFifo(leftover));
    EXPECT_NE(test::digestFile(image), pristine);
    EXPECT_EQ(runCli("verify " + quoted(image)).exitCode, 0);
  }
}

// info reads only the fixed part and the records' first bytes: a disc image (the two files
// swapped) is refused as no patch, not shown with empty texts.
TEST_F(CliHostileInput, InfoRefusesADiscImage) {
  const CommandResult result = runCli("info " + quoted(image));
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Error: '" + image.string() + "' is not a patch file: entry 0 starts inside the fixed part"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("Changelog"), std::string::npos) << result.output;
}

// The worst patches against the decoder, given to apply in both modes: each refused before the
// first write, its message naming the limit it passes; the image is left as it was.
TEST_F(CliHostileInput, CraftedPatchesThatWouldUnpackWithoutEndAreRefusedBeforeTheFirstWrite) {
  constexpr std::int32_t kLargestBlock = 256 * 1024 * 1024;
  const auto executableSize = static_cast<std::int32_t>(kExecutableSize);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> patch;
    std::string limit;
  };
  const std::vector<Case> cases = {
      {"every entry one whole-file entry, one leaf, 256 MiB of records",
       test::everyEntryPatch(executableSize, test::oneLeafBlock(kLargestBlock)),
       "entry 0: compressed block: unpacked length 268435456 is above the limit of 16349192 bytes, the most change "
       "records can need for a 1816576-byte target (9 per byte, plus 8)"},
      {"every entry one whole-file entry of 256 MiB",
       test::everyEntryPatch(kLargestBlock, test::oneLeafBlock(kLargestBlock)),
       "do not fit on the disc: BOOTPRG.EXE would be 268435456 bytes long, more than the 1816576 bytes of its "
       "place"},
      {"a code tree 255 levels deep", test::everyEntryPatch(executableSize, test::deepestTreeBlock(4096)),
       "entry 0: compressed block: its code tree is 255 levels deep, above the limit of 44"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"", " --in-place"}) {
      SCOPED_TRACE(std::string(c.name) + mode);
      test::writeFileBytes(patch, c.patch);
      const CommandResult result = runCli("apply " + quoted(image) + " " + quoted(patch) + mode);
      EXPECT_EQ(result.exitCode, 1) << result.output;
      EXPECT_NE(result.output.find(c.limit), std::string::npos) << result.output;
      EXPECT_EQ(result.output.find("partly patched"), std::string::npos) << result.output;
      EXPECT_EQ(test::digestFile(image), pristine);
    }
  }
}

}  // namespace
}  // namespace quill
