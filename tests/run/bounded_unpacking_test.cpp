// The room the disc has for each file bounds what its entry may make, before anything is unpacked.

#include "run/files/bounded_unpacking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "patch/patch_error.h"
#include "run/disc/disc_layout.h"
#include "run/files/game_file_placement.h"
#include "run/outcome/run_error.h"
#include "support/entry_builder.h"
#include "support/hostile_patches.h"
#include "support/patch_file_builder.h"

namespace quill {
namespace {

using Bytes = std::vector<std::uint8_t>;

GameFileTable smallTable() {
  GameFileTable table;
  for (std::size_t i = 0; i < kGameFileCount; ++i) table[i] = {static_cast<std::uint32_t>(1000 + i), 100};
  return table;
}

TEST(GameFilePlanner, TheRoomForAFileIsWhatItsGroupHasLeftWhereItWouldStart) {
  GameFilePlanner planner(smallTable());
  EXPECT_EQ(planner.firstSectorFor(1), kFirstGroupSector);
  EXPECT_EQ(planner.roomFor(1), std::uint64_t{kSecondGroupSector - kFirstGroupSector} * kUserDataSize);
  EXPECT_EQ(planner.roomFor(1), gameFileGroupRoom(1));
  planner.place(1, 5000);  // 3 sectors
  EXPECT_EQ(planner.firstSectorFor(2), kFirstGroupSector + 3);
  EXPECT_EQ(planner.roomFor(2), gameFileGroupRoom(2) - 3 * kUserDataSize);
  // The second group starts afresh.
  for (std::size_t i = 2; i < kFirstStayingFile; ++i) planner.place(i, 0);
  EXPECT_EQ(planner.firstSectorFor(kSecondGroupFirstFile), kSecondGroupSector);
  EXPECT_EQ(planner.roomFor(kSecondGroupFirstFile), std::uint64_t{kReadmeSector - kSecondGroupSector} * kUserDataSize);
}

// A file's new size beyond its room is the run's "do not fit", said as the planner says it, and is
// found before the entry's change records are unpacked (they state far more than the file needs).
TEST(BoundedUnpacking, AFileBeyondItsRoomDoesNotFitAndNothingIsUnpacked) {
  constexpr std::size_t kFile = 2;
  constexpr std::uint64_t kRoom = 4 * kUserDataSize;
  const Bytes damagedBlock{0xFF, 0xFF, 0xFF, 0x0F, 0};  // 256 MiB stated, no leaf table at all
  const PatchData patch(test::PatchFileBuilder()
                            .entry(patchEntryForGameFile(kFile), test::wholeFileEntryWithBlock(kRoom + 1, damagedBlock))
                            .build());
  try {
    patchedGameFile(Bytes(10, 1), patch, kFile, 30'000, kRoom, nullptr);
    FAIL() << "a file beyond its room was made";
  } catch (const RunError& error) {
    EXPECT_EQ(error.kind(), RunResultKind::FilesDoNotFit);
    EXPECT_STREQ(error.what(), "file 2 would end at sector 30004, past sector 202493.");
  }
}

// The executable is written as its first 1816576 bytes whatever length its entry makes: a longer
// form loses its tail, a shorter one is padded with zeros. Only a new size larger than any room
// the disc has for a file is refused, as damage, before anything is unpacked.
TEST(BoundedUnpacking, TheExecutableKeepsItsPlaceWhateverLengthItsEntryMakes) {
  const Bytes executable(kExecutableSize, 0x11);
  struct Case {
    const char* name;
    std::int32_t newSize;
    std::uint32_t changeAt;
  };
  const std::vector<Case> cases = {
      {"longer, its tail changed too", static_cast<std::int32_t>(kExecutableSize) + 5000, kExecutableSize + 10},
      {"exactly its place", static_cast<std::int32_t>(kExecutableSize), kExecutableSize - 2},
      {"shorter", static_cast<std::int32_t>(kExecutableSize) - 3000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PatchData patch(test::PatchFileBuilder()
                              .entry(0, test::wholeFileEntry(c.newSize, {{c.changeAt, {0x22, 0x33}}, {7, {0x44}}}))
                              .build());
    EXPECT_NO_THROW(checkExecutableEntry(patch));
    const auto patched = patchedExecutable(executable, patch, nullptr);
    ASSERT_TRUE(patched.has_value());
    Bytes expected = executable;
    expected.resize(static_cast<std::size_t>(c.newSize), 0);
    std::copy_n(Bytes{0x22, 0x33}.begin(), 2, expected.begin() + c.changeAt);
    expected[7] = 0x44;
    expected.resize(kExecutableSize, 0);
    EXPECT_EQ(*patched, expected);
  }

  const auto aboveEveryRoom = static_cast<std::int32_t>(largestFileRoom() + 1);
  const PatchData tooLarge(
      test::PatchFileBuilder().entry(0, test::wholeFileEntryWithBlock(aboveEveryRoom, test::oneLeafBlock(0))).build());
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { checkExecutableEntry(tooLarge); }, [&] { patchedExecutable(executable, tooLarge, nullptr); }}) {
    try {
      call();
      ADD_FAILURE() << "an executable larger than any room was accepted";
    } catch (const PatchDamagedError& error) {
      EXPECT_EQ(error.detail(), "entry 0: new size 355174401 is above the limit of 355174400 bytes, the largest room "
                                "the disc has for a file");
    }
  }
}

TEST(BoundedUnpacking, TheReadmeIsBoundedByTheSectorsAfterTheGameData) {
  EXPECT_EQ(readmeRoom(), std::uint64_t{kMaxSectorNumber + 1 - kReadmeSector} * kUserDataSize);
  const DecodeLimits limits = readmeLimits(nullptr);
  EXPECT_EQ(limits.maxLength, std::min<std::uint64_t>(readmeRoom(), kMaxUnpackedLength));
}

}  // namespace
}  // namespace quill
