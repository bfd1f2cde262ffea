/*
 * Tests verifyImage on a synthetic image that is patched once for the whole suite. SetUpTestSuite
 * builds and patches the pristine copy that all tests share. Each test's constructor copies it to
 * the test's own image. overwrite damages bytes there, and verify opens that copy read-only and
 * returns the verdict. Tests must change only their own image, never the shared pristine one.
 */
#include "run/checks/image_verification.h"

#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "platform/file.h"
#include "run/patching/patch_run.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

// A patched synthetic image: every written sector whole, the rest blank.
class ImageVerificationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared = std::make_unique<Shared>();
    test::writeSyntheticImage(shared->pristine);
    test::PatchFileBuilder::withOneChange().writeTo(shared->dir.file("p.qpf"));
    test::RecordingRunView view;
    test::runPatch(view, PatchJob{shared->pristine, shared->dir.file("p.qpf")});
    // The patch must end with exactly this one message; otherwise every test would start from an
    // image that is not wholly patched.
    ASSERT_EQ(view.messages, std::vector<std::string>{"Operation complete."});
  }
  static void TearDownTestSuite() { shared.reset(); }

  // A fresh copy per test keeps one test's damage out of the next.
  ImageVerificationTest() { test::copyFileOver(shared->pristine, image); }

  ImageVerification verify() {
    ImageFile file(image, ImageAccess::ReadOnly);
    return verifyImage(file);
  }

  // Writes raw bytes at an absolute file offset and leaves the sector's stored EDC untouched, so
  // any change to user data makes that sector fail its check.
  void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    platform::File file(image, platform::OpenMode::ReadWriteExisting);
    file.seek(offset);
    file.write(bytes);
    file.close();
  }

  struct Shared {
    test::TempDir dir;
    fs::path pristine = dir.file("patched.bin");
  };
  static std::unique_ptr<Shared> shared;
  test::TempDir dir;
  fs::path image = dir.file("image.bin");
};
std::unique_ptr<ImageVerificationTest::Shared> ImageVerificationTest::shared;

TEST_F(ImageVerificationTest, AWholeImageIsWhole) {
  const ImageVerification result = verify();
  EXPECT_TRUE(result.whole());
  // Whole raw sectors only; bytes left over past the last whole sector are counted as
  // trailingBytes instead.
  EXPECT_EQ(result.sectors, fs::file_size(image) / kRawSectorSize);
  EXPECT_EQ(result.form1 + result.form2 + result.blank, result.sectors);
  EXPECT_GT(result.form1, kExecutableSize / kUserDataSize);
  EXPECT_GT(result.blank, 0u) << "the synthetic image is mostly sparse";
  EXPECT_TRUE(result.faults.empty());
}

TEST_F(ImageVerificationTest, OneDamagedSectorIsNamed) {
  const std::uint8_t flipped[] = {0x5A};
  // Offset 7 inside sector 500's user data, so only that sector's EDC stops matching.
  overwrite(std::uint64_t{500} * kRawSectorSize + kUserDataOffset + 7, flipped);
  const ImageVerification result = verify();
  EXPECT_FALSE(result.whole());
  EXPECT_EQ(result.faultySectors, 1u);
  ASSERT_EQ(result.faults.size(), 1u);
  EXPECT_EQ(result.faults[0], "sector 500: bad EDC");
}

TEST_F(ImageVerificationTest, AFileTablePointingPastTheEndIsAFault) {
  // File 1143's entry: its first sector far beyond the image. Only user data change, so the
  // table's own sector is now damaged too.
  std::array<std::uint8_t, 4> lba;
  putU32le(lba, 440'000);
  // The entry's byte offset within the table: dividing by kUserDataSize picks the table sector,
  // and the remainder is the position inside that sector's user data.
  const std::uint64_t byte = 1143 * kGameFileEntrySize;
  overwrite((kGameFileTableSector + byte / kUserDataSize) * kRawSectorSize + kUserDataOffset + byte % kUserDataSize, lba);
  const ImageVerification result = verify();
  EXPECT_FALSE(result.whole());
  // The image too short for its table, the file past the end, and a file where no run places it:
  // one fault seen three ways.
  EXPECT_EQ(result.tableFaults, 3u);
  ASSERT_GE(result.faults.size(), 3u);
  const auto last = result.faults.end() - 3;
  EXPECT_EQ(last[0], "the image is cut short: it holds 278076 sectors, but the game's files reach sector 440000");
  EXPECT_NE(last[1].find("file table: file 1143"), std::string::npos) << last[1];
  EXPECT_NE(last[1].find("reaches past the end of the image"), std::string::npos) << last[1];
  EXPECT_EQ(last[2].rfind("partly patched or damaged: its root directory lists README.PDF, but file 1143 starts at "
                          "sector 440000, where a run places it at sector ",
                          0),
            0u)
      << last[2];
}

TEST_F(ImageVerificationTest, ASectorCutShortAtTheEndIsAFault) {
  // The 100 extra bytes do not make up a sector, so the verdict reports them as trailing bytes.
  fs::resize_file(image, fs::file_size(image) + 100);
  const ImageVerification result = verify();
  EXPECT_FALSE(result.whole());
  EXPECT_EQ(result.trailingBytes, 100u);
}

}  // namespace
}  // namespace quill
