// Which bytes of the image no stage writes: what the replace run copies beside the writing.

#include <gtest/gtest.h>

#include <vector>

#include "run/disc/disc_layout.h"
#include "run/patching/sectors_left_alone.h"

namespace quill {
namespace {

using Range = ImageFile::ByteRange;

Range sectors(std::uint64_t first, std::uint64_t end) { return {first * kRawSectorSize, end * kRawSectorSize}; }

std::vector<std::pair<std::uint64_t, std::uint64_t>> asPairs(const ByteRanges& ranges) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (const auto& range : ranges) pairs.emplace_back(range.begin, range.end);
  return pairs;
}

// A release whose files 0 and 142..160 lie where `staying` says, and whose README has
// `readmeSize` bytes.
CheckedRelease releaseWith(std::vector<GameFileEntry> staying, std::size_t readmeSize) {
  CheckedRelease release;
  for (std::size_t i = 0; i < kGameFileCount; ++i) release.fileTable[i] = GameFileEntry{kFirstGroupSector, 100};
  release.fileTable[0] = staying.at(0);
  for (std::size_t i = kFirstStayingFile; i <= kLastStayingFile; ++i) {
    release.fileTable[i] = staying.at(1 + (i - kFirstStayingFile) % (staying.size() - 1));
  }
  release.readmeLength = readmeSize;
  return release;
}

TEST(SectorsLeftAlone, AreWhatNoStageCanWriteWhateverTheNewLengths) {
  // File 0 before the first group, the staying files inside it, one of them empty.
  const CheckedRelease release = releaseWith({{950, 5000}, {150'000, 4097}, {150'003, 0}}, 2049);
  const std::uint64_t imageEnd = 300'000;
  EXPECT_EQ(asPairs(bytesNoStageWrites(release, imageEnd * kRawSectorSize)),
            asPairs({sectors(0, 22), sectors(915, 916), sectors(949, kFirstGroupSector), sectors(150'000, 150'003),
                     sectors(kReadmeSector + 2, imageEnd)}));
}

TEST(SectorsLeftAlone, EndWithTheImageEvenInsideASector) {
  const CheckedRelease release = releaseWith({{950, 5000}, {150'000, 2048}}, 0);
  // An image cut short inside sector 960: its last bytes are copied as they are.
  const std::uint64_t length = 960 * kRawSectorSize + 100;
  EXPECT_EQ(asPairs(bytesNoStageWrites(release, length)),
            asPairs({sectors(0, 22), sectors(915, 916), {949 * kRawSectorSize, length}}));
  // Without a README, everything after the second group is left alone.
  EXPECT_EQ(asPairs(bytesNoStageWrites(release, std::uint64_t{kReadmeSector + 5} * kRawSectorSize)).back(),
            asPairs({sectors(kReadmeSector, kReadmeSector + 5)}).back());
}

TEST(SectorsLeftAlone, AfterAGroupSkipTheFilesThatStayAndTheImageEnd) {
  const CheckedRelease release = releaseWith({{950, 5000}, {150'000, 4096}, {160'000, 1}}, 0);
  const std::uint64_t length = std::uint64_t{kReadmeSector + 10} * kRawSectorSize;
  EXPECT_EQ(asPairs(groupSectorsLeftAlone(release.fileTable, 100'000, kSecondGroupSector, length)),
            asPairs({sectors(100'000, 150'000), sectors(150'002, 160'000), sectors(160'001, kSecondGroupSector)}));
  EXPECT_EQ(asPairs(groupSectorsLeftAlone(release.fileTable, kReadmeSector - 3, kReadmeSector, length)),
            asPairs({sectors(kReadmeSector - 3, kReadmeSector)}));
  // A group that ends past the image's end, or a group that is full.
  EXPECT_EQ(asPairs(groupSectorsLeftAlone(release.fileTable, 270'000, kReadmeSector, 270'002 * kRawSectorSize)),
            asPairs({sectors(270'000, 270'002)}));
  EXPECT_TRUE(groupSectorsLeftAlone(release.fileTable, kReadmeSector, kReadmeSector, length).empty());
  EXPECT_TRUE(groupSectorsLeftAlone(release.fileTable, 270'000, kReadmeSector, 260'000 * kRawSectorSize).empty());
}

TEST(SectorsLeftAlone, RangesNotInOthersAndMerged) {
  const ByteRanges taken = mergedRanges({{50, 60}, {10, 20}, {20, 25}, {30, 30}, {55, 70}});
  EXPECT_EQ(asPairs(taken), asPairs({{10, 25}, {50, 70}}));
  EXPECT_EQ(asPairs(rangesNotIn(0, 100, taken)), asPairs({{0, 10}, {25, 50}, {70, 100}}));
  EXPECT_EQ(asPairs(rangesNotIn(12, 55, taken)), asPairs({{25, 50}}));
  EXPECT_TRUE(rangesNotIn(12, 24, taken).empty());
  EXPECT_TRUE(rangesNotIn(40, 40, taken).empty());
}

}  // namespace
}  // namespace quill
