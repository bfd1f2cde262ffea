/*
 * Runs the boot-sector stage on a fresh synthetic image and reads the written sectors back raw. It
 * checks the rewritten root directory in sector 22, the cleared block 916 to 948, and the README
 * sectors from kReadmeSector onward. checkAndAlterBootSectors puts the pre-write checks in front
 * of the stage, as a run does. That lets the last tests show that a failed check writes nothing
 * and that an image already altered fails the root-directory check.
 */
#include "run/patching/boot_sectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "image/sector_checksum.h"
#include "platform/byte_order.h"
#include "run/checks/preflight.h"
#include "run/checks/release_checks.h"
#include "support/huffman_encoder.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using test::TempDir;

std::vector<std::uint8_t> readmeContents(std::size_t length) {
  std::vector<std::uint8_t> data(length);
  // The 16-character pattern repeats through i % 16, so 5000 bytes are 312 whole repeats followed
  // by 8 more characters.
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>("%PDF-1.4 readme "[i % 16]);
  return data;
}

PatchData patchWithReadme(std::uint32_t statedSize, const std::vector<std::uint8_t>& contents) {
  return PatchData(test::PatchFileBuilder::withOneChange().readme(statedSize, test::encodeBlock(contents)).build());
}

// The README.PDF directory record for a README of the stated size.
std::vector<std::uint8_t> expectedReadmeRecord(std::uint32_t size) {
  std::vector<std::uint8_t> record = {
      0x3C, 0x00, 0x3B, 0x3E, 0x04, 0x00, 0x00, 0x04, 0x3E, 0x3B, 0, 0, 0, 0, 0, 0, 0, 0,
      0x07, 0x0C, 0x18, 0x09, 0x36, 0x06, 0x24, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01,
      0x0C, 0x52, 0x45, 0x41, 0x44, 0x4D, 0x45, 0x2E, 0x50, 0x44, 0x46, 0x3B, 0x31, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x0D, 0x55, 0x58, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Writes the size twice, least significant byte first at 10..13 and most significant first at
  // 14..17. For 0x01020304 that gives 04 03 02 01 and then 01 02 03 04.
  for (int i = 0; i < 4; ++i) {
    record[10 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    record[17 - i] = static_cast<std::uint8_t>(size >> (8 * i));
  }
  return record;
}

// The first stage as a run makes it: every check before writing, then the stage.
RunOutcome checkAndAlterBootSectors(ImageFile& file, const PatchData& patch) {
  CheckedRelease release;
  // The failed check is returned before alterBootSectors runs, so nothing is written to the image.
  if (const FailedCheck failed = checkBeforeWriting(file, patch, release)) return *failed;
  alterBootSectors(file, patch, release);
  return RunOutcome::Completed;
}

class BootSectors : public ::testing::Test {
 protected:
  TempDir dir;
  // Each test gets its own temporary folder and a newly written image, so no test sees another's
  // writes.
  test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"));
};

TEST_F(BootSectors, RewritesTheRootDirectoryWithTheReadmeRecord) {
  const auto readme = readmeContents(5000);
  {
    ImageFile file(image.path);
    ASSERT_EQ(checkAndAlterBootSectors(file, patchWithReadme(0x01020304, readme)), RunOutcome::Completed);
  }
  const auto& before = image.rootDirectory;
  std::vector<std::uint8_t> expected = before;
  // The 180 bytes at 144..324 move 48 bytes earlier to 96..276. The 60-byte record then goes where
  // they end, at 276..336.
  std::copy(before.begin() + 144, before.begin() + 324, expected.begin() + 96);
  const auto record = expectedReadmeRecord(0x01020304);
  std::copy(record.begin(), record.end(), expected.begin() + 276);

  const SectorBytes sector22 = test::readRawSectorAt(image.path, 22);
  // Bytes 24..2072 are the sector's 2048 bytes of user data.
  EXPECT_EQ(std::vector<std::uint8_t>(sector22.begin() + 24, sector22.begin() + 2072), expected);
  // A complete sector: sync, header 00 02 22 02, subheader 00 00 89 00 twice, EDC and ECC.
  EXPECT_EQ(sector22, test::expectedSector(expected, 22, 0x89));
  EXPECT_EQ(std::vector<std::uint8_t>(sector22.begin() + 12, sector22.begin() + 24),
            (std::vector<std::uint8_t>{0x00, 0x02, 0x22, 0x02, 0, 0, 0x89, 0, 0, 0, 0x89, 0}));
  // The span starts at the subheader and runs 2060 bytes, through the four bytes after the user
  // data, and must come to zero.
  EXPECT_EQ(sectorChecksum(std::span<const std::uint8_t>(sector22).subspan(16, 2060)), 0u);
}

TEST_F(BootSectors, ClearsSectors916To948WithTheirOwnHeaders) {
  {
    ImageFile file(image.path);
    // The README's size and content play no part here; only the cleared block and its neighbour
    // are checked.
    ASSERT_EQ(checkAndAlterBootSectors(file, patchWithReadme(10, readmeContents(10))), RunOutcome::Completed);
  }
  const std::vector<std::uint8_t> zeros(kUserDataSize, 0);
  for (std::uint32_t sector = 916; sector <= 948; ++sector) {
    ASSERT_EQ(test::readRawSectorAt(image.path, sector), test::expectedSector(zeros, sector, 0x89))
        << "sector " << sector;
  }
  // Sector 949 is not part of the cleared block.
  EXPECT_NE(test::readUserDataAt(image.path, 949, 16), std::vector<std::uint8_t>(16, 0));
}

struct ReadmeCase {
  std::size_t length;
  std::uint32_t statedSize;
  // Every sector but the last has 0x08, and the last has 0x89.
  std::vector<std::uint8_t> submodes;  // of sectors 278075, 278076, ...
};

class ReadmeSectors : public BootSectors, public ::testing::WithParamInterface<ReadmeCase> {};

TEST_P(ReadmeSectors, HoldTheUnpackedLengthWhileTheRecordStatesTheSizeField) {
  const ReadmeCase c = GetParam();
  const auto readme = readmeContents(c.length);
  {
    ImageFile file(image.path);
    ASSERT_EQ(checkAndAlterBootSectors(file, patchWithReadme(c.statedSize, readme)), RunOutcome::Completed);
  }
  const auto root = test::readUserDataAt(image.path, 22, kUserDataSize);
  // The record's size field holds statedSize even where it differs from the unpacked length.
  EXPECT_EQ(getU32le(&root[276 + 10]), c.statedSize);
  for (std::size_t i = 0; i < c.submodes.size(); ++i) {
    const auto sector = static_cast<std::uint32_t>(kReadmeSector + i);
    const auto piece = std::span<const std::uint8_t>(readme).subspan(
        i * kUserDataSize, std::min(kUserDataSize, readme.size() - i * kUserDataSize));
    EXPECT_EQ(test::readRawSectorAt(image.path, sector), test::expectedSector(piece, sector, c.submodes[i]))
        << "sector " << sector;
  }
  // The image grew to hold exactly the README's sectors.
  EXPECT_EQ(std::filesystem::file_size(image.path),
            (kReadmeSector + c.submodes.size()) * kRawSectorSize);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReadmeSectors,
                         ::testing::Values(ReadmeCase{2048, 2048, {0x89}},
                                           ReadmeCase{2049, 2049, {0x08, 0x89}},
                                           ReadmeCase{1, 1, {0x89}},
                                           ReadmeCase{6000, 123456, {0x08, 0x08, 0x89}}),
                         [](const ::testing::TestParamInfo<ReadmeCase>& caseInfo) {
                           return "Length" + std::to_string(caseInfo.param.length) + "Stated" +
                                  std::to_string(caseInfo.param.statedSize);
                         });

TEST_F(BootSectors, AFailedCheckLeavesTheImageUnchanged) {
  const PatchData patch = patchWithReadme(100, readmeContents(100));
  // Each pass sets exactly one of the two forge options, and the expected outcome names the region
  // that pass breaks.
  for (bool breakSector22 : {true, false}) {
    SCOPED_TRACE(breakSector22 ? "sector 22" : "sectors 916..948");
    test::SyntheticImageOptions options;
    options.forgeSector22 = !breakSector22;
    options.forgeSectors916 = breakSector22;
    const auto broken = test::writeSyntheticImage(dir.file("broken.bin"), options);
    const auto before = test::digestFile(broken.path);
    ImageFile file(broken.path);
    EXPECT_EQ(checkAndAlterBootSectors(file, patch),
              breakSector22 ? RunOutcome::BadSector22 : RunOutcome::BadSectors916);
    // hasWritten and the unchanged digest together show that the failed check wrote nothing at
    // all.
    EXPECT_FALSE(file.hasWritten());
    file.close();
    EXPECT_EQ(test::digestFile(broken.path), before);
  }
}

TEST_F(BootSectors, AnImageAlreadyAlteredFailsCheckOne) {
  const PatchData patch = patchWithReadme(100, readmeContents(100));
  ImageFile file(image.path);
  ASSERT_EQ(checkAndAlterBootSectors(file, patch), RunOutcome::Completed);
  // Once sector 22 holds the altered directory, the root-directory check rejects it, so the stage
  // cannot run twice on one image.
  EXPECT_EQ(checkRootDirectory(file), RunOutcome::BadSector22);
}

}  // namespace
}  // namespace quill
