// A real exFAT filesystem (through exfat-fuse on a loop device): no hard links, no holes. The
// replace run refuses both --keep-original and a working copy without room before its first
// write, with the image unchanged and the --in-place hint. Needs root, losetup and exfat-fuse.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
using test::runCli;

// An exFAT filesystem of `megabytes` mounted in a temporary folder for the test's length.
class ExfatMount {
 public:
  explicit ExfatMount(int megabytes) {
    const fs::path backing = dir_.file("exfat.img");
    fs::create_directory(mountPoint());
    if (test::runCommand("truncate -s " + std::to_string(megabytes) + "M " + quoted(backing)).exitCode != 0 ||
        test::runCommand("mkfs.exfat " + quoted(backing) + " > /dev/null 2>&1").exitCode != 0) {
      why_ = "mkfs.exfat failed";
      return;
    }
    const CommandResult loop = test::runCommand("losetup -f --show " + quoted(backing) + " 2>/dev/null");
    if (loop.exitCode != 0 || loop.output.empty()) {
      why_ = "no loop device for the filesystem";
      return;
    }
    loopDevice_ = loop.output.substr(0, loop.output.find('\n'));
    if (test::runCommand("mount.exfat-fuse " + loopDevice_ + " " + quoted(mountPoint()) + " > /dev/null 2>&1").exitCode != 0) {
      why_ = "mount.exfat-fuse could not mount (no FUSE here?)";
      return;
    }
    mounted_ = true;
  }
  ~ExfatMount() {
    if (mounted_) test::runCommand("fusermount -u " + quoted(mountPoint()));
    if (!loopDevice_.empty()) test::runCommand("losetup -d " + loopDevice_);
  }

  const std::string& whyNot() const { return why_; }
  bool mounted() const { return mounted_; }
  fs::path mountPoint() const { return dir_.file("mnt"); }

 private:
  test::TempDir dir_;
  std::string loopDevice_;
  std::string why_;
  bool mounted_ = false;
};

TEST(Exfat, KeepOriginalAndACopyWithoutRoomAreRefusedBeforeTheFirstWrite) {
  for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"}) {
    if (!test::commandExists(tool)) GTEST_SKIP() << tool << " is missing";
  }
  if (::geteuid() != 0) GTEST_SKIP() << "a loop device needs root";
  // Room for the release image (about 480 MB), not for a patched copy beside it (about 655 MB).
  ExfatMount exfat(800);
  if (!exfat.mounted()) GTEST_SKIP() << exfat.whyNot();

  test::TempDir dir;
  const fs::path image = exfat.mountPoint() / "image.bin";
  test::writeSyntheticImage(image);
  test::PatchFileBuilder::withOneChange().writeTo(dir.file("patch.qpf"));
  const test::FileDigest before = test::digestFile(image);
  const std::string apply = "apply " + quoted(image) + " " + quoted(dir.file("patch.qpf"));

  const CommandResult keep = runCli(apply + " --keep-original");
  EXPECT_EQ(keep.exitCode, 1) << keep.output;
  EXPECT_NE(keep.output.find("cannot give a file a second name (Operation not permitted). The image is unchanged."),
            std::string::npos)
      << keep.output;

  const CommandResult noRoom = runCli(apply);
  EXPECT_EQ(noRoom.exitCode, 1) << noRoom.output;
  EXPECT_NE(noRoom.output.find("There is not enough free space for a working copy"), std::string::npos) << noRoom.output;
  EXPECT_NE(noRoom.output.find("With --in-place"), std::string::npos) << noRoom.output;

  EXPECT_EQ(test::digestFile(image), before);
  std::size_t names = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(exfat.mountPoint())) ++names;
  EXPECT_EQ(names, 1u) << "nothing but the image on the filesystem";
}

}  // namespace
}  // namespace quill
