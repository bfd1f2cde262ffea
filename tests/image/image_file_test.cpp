/*
 * Tests ImageFile against a raw image where each sector's user bytes follow a pattern and every
 * other byte is 0xEE, so a misplaced or stray byte shows. A parametrized table checks that
 * readUserData gathers user bytes across sector boundaries and leaves the position at a sector
 * boundary. Other tests cover consecutive reads, reading past the end, short raw reads, opening a
 * missing file, and writing a sector in place.
 */
#include "image/image_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.h"

namespace quill {
namespace {

using test::TempDir;

// Enough sectors for the largest read in the table: 23 plus the 5 sectors that 9152 bytes touch
// gives 28.
constexpr std::uint32_t kSectorsInImage = 30;

std::uint8_t userByte(std::uint32_t sector, std::size_t index) {
  // Wraps modulo 256 and differs from byte to byte and from sector to sector; sector 1, index 0
  // gives 8.
  return static_cast<std::uint8_t>(sector * 7 + index * 13 + 1);
}

// Raw sectors whose user data follow a pattern and whose other bytes are 0xEE, so that a reader
// that delivers anything but bytes 24..2071 is caught.
std::filesystem::path writePatternImage(const TempDir& dir, std::uint32_t sectors) {
  // The whole buffer starts as 0xEE; only the user-data span of each sector is then overwritten.
  std::vector<std::uint8_t> image(sectors * kRawSectorSize, 0xEE);
  for (std::uint32_t s = 0; s < sectors; ++s) {
    for (std::size_t i = 0; i < kUserDataSize; ++i) {
      image[s * kRawSectorSize + kUserDataOffset + i] = userByte(s, i);
    }
  }
  const auto path = dir.file("image.bin");
  test::writeFileBytes(path, image);
  return path;
}

struct ReadCase {
  std::uint32_t firstSector;
  std::size_t count;
  // The sector where the position should land: firstSector plus the number of sectors touched,
  // rounded up. With 2048 user bytes per sector, {5, 2049} touches two sectors and lands on 7,
  // {23, 9152} touches five and lands on 28, and {5, 0} stays at 5.
  std::uint32_t sectorAfter;
};

class ReadUserData : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadUserData, DeliversUserBytesOnlyAndEndsAfterTheLastSectorRead) {
  const ReadCase c = GetParam();
  TempDir dir;
  ImageFile image(writePatternImage(dir, kSectorsInImage));
  image.seekToSector(c.firstSector);
  // Prefilled with 0x55 so that a byte the read leaves unwritten fails the pattern check.
  std::vector<std::uint8_t> data(c.count, 0x55);
  image.readUserData(data);
  for (std::size_t i = 0; i < c.count; ++i) {
    const auto sector = c.firstSector + static_cast<std::uint32_t>(i / kUserDataSize);
    ASSERT_EQ(data[i], userByte(sector, i % kUserDataSize)) << "byte " << i;
  }
  // A sector that is read only in part is still consumed whole, so the position is always a
  // multiple of the raw sector size.
  EXPECT_EQ(image.position(), std::uint64_t{c.sectorAfter} * kRawSectorSize);
}

INSTANTIATE_TEST_SUITE_P(Counts, ReadUserData,
                         ::testing::Values(ReadCase{5, 0, 5}, ReadCase{5, 2048, 6},
                                           ReadCase{5, 2049, 7}, ReadCase{23, 9152, 28},
                                           ReadCase{0, 1, 1}),
                         [](const ::testing::TestParamInfo<ReadCase>& caseInfo) {
                           // Builds test names such as Sector5Bytes2049.
                           return "Sector" + std::to_string(caseInfo.param.firstSector) + "Bytes" +
                                  std::to_string(caseInfo.param.count);
                         });

TEST(ImageFile, ConsecutiveReadsContinueFromThePosition) {
  TempDir dir;
  ImageFile image(writePatternImage(dir, kSectorsInImage));
  image.seekToSector(3);
  std::vector<std::uint8_t> first(100);
  std::vector<std::uint8_t> second(2048);
  image.readUserData(first);
  image.readUserData(second);
  // The first read takes 100 bytes of sector 3 and leaves the position at sector 4.
  EXPECT_EQ(second[0], userByte(4, 0));  // the rest of sector 3 is read but not delivered
}

TEST(ImageFile, SectorsPastTheEndReadAsZeros) {
  TempDir dir;
  const auto path = writePatternImage(dir, 2);
  // Cut the last sector in the middle of its user data.
  std::filesystem::resize_file(path, kRawSectorSize + kUserDataOffset + 100);
  ImageFile image(path);
  image.seekToSector(1);
  std::vector<std::uint8_t> data(3 * kUserDataSize, 0x55);
  image.readUserData(data);
  for (std::size_t i = 0; i < data.size(); ++i) {
    ASSERT_EQ(data[i], i < 100 ? userByte(1, i) : 0) << "byte " << i;
  }
  // Reading three sectors from sector 1 ends at sector 4 even though the file stops inside sector
  // 1.
  EXPECT_EQ(image.position(), 4 * kRawSectorSize);
}

TEST(ImageFile, RawReadIsShortAtTheEnd) {
  TempDir dir;
  ImageFile image(writePatternImage(dir, 2));
  image.seekToSector(1);
  SectorBytes sector;
  EXPECT_EQ(image.read(sector), kRawSectorSize);
  // read returns the number of bytes read, a full sector first and then 0 at the end.
  EXPECT_EQ(image.read(sector), 0u);
}

TEST(ImageFile, AMissingPathThrowsAFileError) {
  TempDir dir;
  EXPECT_THROW(ImageFile(dir.file("nothing.bin")), platform::FileError);
}

TEST(ImageFile, WritesGoToTheSectorPositionAndAreRemembered) {
  TempDir dir;
  const auto path = writePatternImage(dir, 3);
  {
    ImageFile image(path);
    EXPECT_FALSE(image.hasWritten());
    image.seekToSector(2);
    SectorBytes sector;
    sector.fill(0x42);
    image.write(sector);
    EXPECT_TRUE(image.hasWritten());
    image.close();
    EXPECT_FALSE(image.isOpen());
  }
  const auto bytes = test::readFileBytes(path);
  ASSERT_EQ(bytes.size(), 3 * kRawSectorSize);
  // The write began exactly at sector 2's boundary: its first byte is 0x42, while the last byte of
  // sector 1 keeps its 0xEE, and the file size is unchanged.
  EXPECT_EQ(bytes[2 * kRawSectorSize], 0x42);
  EXPECT_EQ(bytes[2 * kRawSectorSize - 1], 0xEE);
}

}  // namespace
}  // namespace quill
