/*
 * Tests the writers that turn a buffer, a file or a piecewise source into a run of encoded sectors
 * in an image of filler bytes. Each run must start at its first sector and leave every other byte
 * untouched. Only the last sector is marked end of file, and its tail is padded with zeros. Every
 * sector must match the reference encoder byte for byte. Runs past the last addressable sector,
 * and sources that are missing, cannot be measured, or shrink while being read, each get their own
 * expected outcome.
 */
#include "image/sector_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "image/sector_batch.h"
#include "image/sector_encoder.h"
#include "platform/fault_injection.h"
#include "platform/file_error.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

constexpr std::uint8_t kUntouched = 0xEE;
// 28 + 887 = 915 sectors, five short of the image's end.
constexpr std::uint32_t kImageSectors = 920;  // room for the executable's 887 sectors from 28

std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator() | 1);  // never zero: padding shows
  return bytes;
}

// An image of kImageSectors sectors of one filler byte, in its own temporary folder.
class ImageFixture {
 public:
  // The whole image is filler before any write, so its size and every untouched byte can be
  // checked afterwards.
  ImageFixture() : path_(folder_.file("image.bin")) {
    test::writeFileBytes(path_, std::vector<std::uint8_t>(kImageSectors * kRawSectorSize, kUntouched));
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return folder_.file(name); }
  std::vector<std::uint8_t> bytes() const { return test::readFileBytes(path_); }

 private:
  test::TempDir folder_;
  std::filesystem::path path_;
};

enum class Writer { Buffer, File };

// Both writers get the same source, and the file writer reads it from a scratch file in the
// fixture's folder. The ASSERT in the file branch ends only this helper, so the caller's checks
// still run.
void writeWith(Writer writer, ImageFile& image, const ImageFixture& fixture, std::uint32_t first,
               const std::vector<std::uint8_t>& source) {
  if (writer == Writer::Buffer) {
    writeBufferAsSectors(image, first, source);
    return;
  }
  const auto path = fixture.file("source.bin");
  test::writeFileBytes(path, source);
  ASSERT_EQ(writeFileAsSectors(image, first, path), FileWriteResult::Written);
}

struct RunCase {
  const char* name;
  std::size_t byteCount;
  std::uint32_t firstSector;
  std::uint32_t sectorCount;
  std::size_t paddingZeros;  // zero bytes after the data in the last sector
};

class SectorWriterRun : public testing::TestWithParam<RunCase> {};

TEST_P(SectorWriterRun, WritesEncodedSectorsWithSubmodesPaddingAndPosition) {
  const RunCase& run = GetParam();
  const std::vector<std::uint8_t> source = randomBytes(run.byteCount, static_cast<std::uint32_t>(run.byteCount));

  for (Writer writer : {Writer::Buffer, Writer::File}) {
    SCOPED_TRACE(writer == Writer::Buffer ? "buffer" : "file");
    ImageFixture fixture;
    {
      ImageFile image(fixture.path());
      // Starting at sector 3 shows that the writer seeks to firstSector itself. It must end just
      // past the run: OneByteOver at sector 2, Empty at sector 23.
      image.seekToSector(3);
      writeWith(writer, image, fixture, run.firstSector, source);
      EXPECT_EQ(image.position(), std::uint64_t{run.firstSector + run.sectorCount} * kRawSectorSize);
    }
    const std::vector<std::uint8_t> after = fixture.bytes();
    ASSERT_EQ(after.size(), std::size_t{kImageSectors} * kRawSectorSize);

    const auto begin = after.begin() + static_cast<std::ptrdiff_t>(run.firstSector * kRawSectorSize);
    const auto end = begin + static_cast<std::ptrdiff_t>(run.sectorCount * kRawSectorSize);
    // Everything before and after the run must still be filler.
    EXPECT_TRUE(std::all_of(after.begin(), begin, [](std::uint8_t b) { return b == kUntouched; }));
    EXPECT_TRUE(std::all_of(end, after.end(), [](std::uint8_t b) { return b == kUntouched; }));

    std::vector<std::uint8_t> userData(std::size_t{run.sectorCount} * kUserDataSize, 0);
    for (std::uint32_t i = 0; i < run.sectorCount; ++i) {
      SCOPED_TRACE(run.firstSector + i);
      const auto sector = std::span(after).subspan((run.firstSector + i) * kRawSectorSize, kRawSectorSize);
      const std::uint8_t submode = sector[kSubheaderOffset + 2];
      // Only the last sector carries kSubmodeEndOfFile. For Empty the loop does not run.
      EXPECT_EQ(submode, i + 1 == run.sectorCount ? kSubmodeEndOfFile : kSubmodeData);
      std::copy_n(sector.begin() + kUserDataOffset, kUserDataSize, userData.begin() + i * kUserDataSize);

      SectorBytes expected;
      // Re-encoding the sector's own user data and submode with the reference path must give back
      // every byte, which checks the sync, header, EDC and parity as well as the data.
      encodeSectorWith(EncoderPath::Reference, expected,
                       sector.subspan<kUserDataOffset, kUserDataSize>(), run.firstSector + i, submode);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), sector.begin())) << "a complete encoded sector";
    }
    EXPECT_TRUE(std::equal(source.begin(), source.end(), userData.begin()));
    // The padding is sectorCount * kUserDataSize - byteCount, so FileTable gives 5 * 2048 - 9152 =
    // 1088.
    EXPECT_EQ(userData.size() - source.size(), run.paddingZeros);
    EXPECT_TRUE(std::all_of(userData.begin() + static_cast<std::ptrdiff_t>(source.size()), userData.end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
}

// Executable fills exactly 887 sectors (887 * 2048 = 1,816,576), so it has no padding. OneByteOver
// needs a second sector holding one byte and 2047 zeros.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SectorWriterRun,
    testing::Values(RunCase{"Empty", 0, 23, 0, 0},
                    RunCase{"OneByte", 1, 23, 1, 2047},
                    RunCase{"OneShort", 2047, 23, 1, 1},
                    RunCase{"OneSector", 2048, 22, 1, 0},
                    RunCase{"OneByteOver", 2049, 0, 2, 2047},
                    RunCase{"FileTable", 9152, 23, 5, 1088},
                    // A batch is written with one call: the runs at its edge.
                    RunCase{"OneBatch", kBatchSectors * kUserDataSize, 5, kBatchSectors, 0},
                    RunCase{"OneBatchAndOneByte", kBatchSectors * kUserDataSize + 1, 5, kBatchSectors + 1, 2047},
                    RunCase{"Executable", 1'816'576, 28, 887, 0}),
    [](const testing::TestParamInfo<RunCase>& caseInfo) { return std::string(caseInfo.param.name); });

// A writer given an encoder of one path writes, through it, the reference's bytes: across a batch
// edge, from memory and through the piecewise writer.
TEST(SectorWriter, WritesThroughTheEncoderItIsGiven) {
  // One byte more than a batch needs kBatchSectors + 1 sectors, so the run crosses the batch edge.
  const std::vector<std::uint8_t> source = randomBytes(kBatchSectors * kUserDataSize + 1, 9);
  const auto sectorCount = static_cast<std::uint32_t>(kBatchSectors + 1);
  for (EncoderPath path : supportedEncoderPaths()) {
    SCOPED_TRACE(encoderPathName(path));
    const SectorEncoder encoder(path);
    ImageFixture fixture;
    {
      ImageFile image(fixture.path());
      writeBufferAsSectors(image, 5, source, encoder);
      // The piecewise writer writes the same source right after the first run. Its callback copies
      // whatever piece size it is asked for and advances its own offset, so pieces must be
      // requested in order.
      writeSectorsFrom(image, 5 + sectorCount, source.size(), [&, offset = std::size_t{0}](std::span<std::uint8_t> piece) mutable {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), piece.size(), piece.begin());
        offset += piece.size();
      }, encoder);
    }
    const std::vector<std::uint8_t> after = fixture.bytes();
    for (std::uint32_t i = 0; i < 2 * sectorCount; ++i) {
      const std::uint32_t sectorNumber = 5 + i;
      const auto sector = std::span(after).subspan(std::size_t{sectorNumber} * kRawSectorSize, kRawSectorSize);
      SectorBytes expected;
      encodeSectorWith(EncoderPath::Reference, expected, sector.subspan<kUserDataOffset, kUserDataSize>(), sectorNumber,
                       sector[kSubheaderOffset + 2]);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), sector.begin())) << "sector " << sectorNumber;
    }
  }
}

TEST(SectorWriter, EveryLengthBelowOneSectorIsPaddedIntoOneSector) {
  ImageFixture fixture;
  ImageFile image(fixture.path());
  const std::vector<std::uint8_t> source = randomBytes(kUserDataSize, 5);
  // Lengths 1, 38, 75 and so on up to 2036 all rewrite sector 40, each time with a longer prefix.
  for (std::size_t length = 1; length < kUserDataSize; length += 37) {
    SCOPED_TRACE(length);
    writeBufferAsSectors(image, 40, std::span(source).first(length));
    EXPECT_EQ(image.position(), 41 * kRawSectorSize);
    image.seekToSector(40);
    std::array<std::uint8_t, kUserDataSize> read{};
    image.readUserData(read);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(length), read.begin()));
    EXPECT_TRUE(std::all_of(read.begin() + static_cast<std::ptrdiff_t>(length), read.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

struct RefusedRun {
  std::uint32_t firstSector;
  std::size_t byteCount;
};

TEST(SectorWriter, RefusesRunsPastTheLastAddressableSectorBeforeWriting) {
  // Each run ends past kMaxSectorNumber. 2049 bytes from the last sector need two sectors, and
  // three sectors from the one before need one too many. A start past the last sector is refused
  // even with no bytes. At UINT32_MAX, adding any sector count would pass 32 bits.
  const std::vector<RefusedRun> runs = {{kMaxSectorNumber, 2049}, {kMaxSectorNumber - 1, 3 * 2048},
                                        {kMaxSectorNumber + 1, 0}, {kMaxSectorNumber + 1, 1}, {UINT32_MAX, 2048}};
  ImageFixture fixture;
  const std::vector<std::uint8_t> before = fixture.bytes();
  for (const RefusedRun& run : runs) {
    SCOPED_TRACE(run.firstSector);
    const std::vector<std::uint8_t> source(run.byteCount, 0x11);
    const auto sourcePath = fixture.file("refused.bin");
    test::writeFileBytes(sourcePath, source);
    ImageFile image(fixture.path());
    image.seekToSector(7);
    EXPECT_THROW(writeBufferAsSectors(image, run.firstSector, source), SectorNumberError);
    EXPECT_THROW(writeFileAsSectors(image, run.firstSector, sourcePath), SectorNumberError);
    // Refused before any seek or write: the image stays at sector 7, reports no write, and keeps
    // its bytes.
    EXPECT_EQ(image.position(), 7 * kRawSectorSize);
    EXPECT_FALSE(image.hasWritten());
  }
  EXPECT_EQ(fixture.bytes(), before);
}

TEST(SectorWriter, FileThatCannotBeOpenedLeavesImageUntouchedAndUnpositioned) {
  ImageFixture fixture;
  const std::vector<std::uint8_t> before = fixture.bytes();
  {
    ImageFile image(fixture.path());
    image.seekToSector(5);
    // A missing source is a result rather than an exception, and it comes before the image is
    // moved.
    EXPECT_EQ(writeFileAsSectors(image, 23, fixture.file("missing.bin")), FileWriteResult::CannotOpen);
    EXPECT_EQ(image.position(), 5 * kRawSectorSize);
    EXPECT_FALSE(image.hasWritten());
  }
  EXPECT_EQ(fixture.bytes(), before);
}

TEST(SectorWriter, FileThatCannotBeMeasuredIsAFileError) {
  ImageFixture fixture;
  const auto sourcePath = fixture.file("source.bin");
  test::writeFileBytes(sourcePath, randomBytes(5000, 9));
  ImageFile image(fixture.path());
  // The hook fails only the length query of the source, with EIO. Returning nullopt lets every
  // other operation run normally.
  platform::ScopedFaultHook hook([&](platform::FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
    if (operation == platform::FileOperation::Length && path == sourcePath) return EIO;
    return std::nullopt;
  });
  EXPECT_THROW(writeFileAsSectors(image, 23, sourcePath), platform::FileError);
  EXPECT_FALSE(image.hasWritten());
}

// The file shrinks between being measured and being read: its missing bytes are an error, and
// the sector they belong to is never written with stale or invented bytes.
TEST(SectorWriter, FileThatEndsBeforeItsMeasuredLengthIsAFileError) {
  ImageFixture fixture;
  const auto sourcePath = fixture.file("source.bin");
  test::writeFileBytes(sourcePath, randomBytes(5000, 10));
  bool shrunk = false;
  {
    ImageFile image(fixture.path());
    platform::ScopedFaultHook hook([&](platform::FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
      // On the first read the source is cut from 5000 to 3000 bytes. Sectors 23 to 25 were
      // planned, so sector 24's bytes 2048 to 4095 are only partly present.
      if (operation == platform::FileOperation::Read && path == sourcePath && !shrunk) {
        std::filesystem::resize_file(sourcePath, 3000);
        shrunk = true;
      }
      return std::nullopt;
    });
    EXPECT_THROW(writeFileAsSectors(image, 23, sourcePath), platform::FileError);
  }
  ASSERT_TRUE(shrunk);
  const std::vector<std::uint8_t> after = fixture.bytes();
  // Sector 23 may be written from the first 2048 bytes, but from sector 24 on the image must still
  // be filler.
  const auto second = after.begin() + static_cast<std::ptrdiff_t>(24 * kRawSectorSize);
  EXPECT_TRUE(std::all_of(second, after.end(), [](std::uint8_t b) { return b == kUntouched; }));
}

}  // namespace
}  // namespace quill
