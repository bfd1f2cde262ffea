// What check and verify say of an image from its own bytes, with no journal to go by: a release
// with the pieces of a whole run copied in one at a time, in the order an in-place run writes them
// (sector 22 last) and in orders no run writes; and whole patched images with one piece of their
// layout changed.

#include "run/checks/patched_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/file.h"
#include "run/disc/directory_record.h"
#include "run/checks/image_checks.h"
#include "run/checks/image_verification.h"
#include "run/patching/patch_run.h"
#include "run/outcome/run_result.h"
#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

// At 2048 bytes of user data per sector, 5000 bytes take three sectors: 2048, 2048 and 904.
constexpr std::size_t kReadmeBytes = 5000;  // three sectors
constexpr std::uint64_t kReadmeSectors = 3;
// Index into the game file table; grown by 2 * kUserDataSize bytes, it makes the files after it
// start elsewhere, which SetUpTestSuite asserts for file 8.
constexpr std::size_t kGrownFile = 7;  // grows by two sectors: the files after it move

// The pieces a run writes, each some ranges of sectors [first, end).
enum class Piece { Readme, Cleared, Executable, GameFiles, FileTable, RootDirectory };
using SectorRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The release, and the same image after a whole run with a patch that changes the executable,
// grows one moved file and brings a README of three sectors.
class PatchedLayout : public ::testing::Test {
 protected:
  // Built once for every test: the release, a patch that grows file 7 and brings a 5000-byte
  // README on top of withOneChange's change, and a copy of the release with that patch run on it.
  // Tests read these two images but never write them.
  static void SetUpTestSuite() {
    shared = std::make_unique<Shared>();
    const test::SyntheticImage release = test::writeSyntheticImage(shared->release);
    const std::int32_t grownSize =
        release.table[kGrownFile].size + 2 * static_cast<std::int32_t>(kUserDataSize);
    const std::vector<std::uint8_t> readme(kReadmeBytes, 'r');
    test::PatchFileBuilder::withOneChange()
        .entry(patchEntryForGameFile(kGrownFile), test::wholeFileEntry(grownSize, {{0, {'z'}}}))
        .readme(static_cast<std::uint32_t>(kReadmeBytes), test::encodeBlock(readme))
        .writeTo(shared->dir.file("p.qpf"));
    // The run patches the copy, so the release keeps its bytes for every test.
    fs::copy_file(shared->release, shared->patched);
    test::RecordingRunView view;
    ASSERT_TRUE(test::runPatch(view, PatchJob{shared->patched, shared->dir.file("p.qpf")}).completed());
    ImageFile patched(shared->patched, ImageAccess::ReadOnly);
    // rangesOf reads the moved files' places from this table, so their pieces are copied from
    // where the patched image has them.
    shared->patchedTable = readGameFileTable(patched);
    // If file 8 had not moved, the GameFiles piece would show nothing about moved files.
    ASSERT_NE(shared->patchedTable[kGrownFile + 1].lba, release.table[kGrownFile + 1].lba)
        << "the files after it moved";
  }
  static void TearDownTestSuite() { shared.reset(); }

  // Each test starts from its own copy of the release in its own folder; the shared images stay as
  // they are.
  PatchedLayout() { fs::copy_file(shared->release, image); }

  // Ranges are half-open and in the patched image's sectors; FileTable is every sector from the
  // table's first up to the executable's first.
  static SectorRanges rangesOf(Piece piece) {
    switch (piece) {
      case Piece::Readme:
        return {{kReadmeSector, kReadmeSector + kReadmeSectors}};
      case Piece::Cleared:
        return {{kClearedFirstSector, kClearedFirstSector + kClearedSectorCount}};
      case Piece::Executable:
        return {{kExecutableSector, kExecutableSector + kExecutableSize / kUserDataSize}};
      case Piece::FileTable:
        return {{kGameFileTableSector, kExecutableSector}};
      case Piece::RootDirectory:
        return {{kRootDirectorySector, kRootDirectorySector + 1}};
      case Piece::GameFiles: {
        SectorRanges ranges;
        for (std::size_t i = 0; i < kGameFileCount; ++i) {
          const GameFileEntry& entry = shared->patchedTable[i];
          // Only moved files with a positive size hold sectors of their own; each spans
          // sectorsForBytes of its size from its table LBA.
          if (!isMovedGameFile(i) || entry.size <= 0) continue;
          ranges.emplace_back(entry.lba, entry.lba + sectorsForBytes(static_cast<std::uint64_t>(entry.size)));
        }
        return ranges;
      }
    }
    // Reached only with a value outside Piece; nothing is then copied.
    return {};
  }

  // Copies the piece's sectors from the patched image into `target`, as a run writes them.
  static void copyPiece(const fs::path& target, Piece piece) {
    // Whole raw sectors are copied at the same offsets, headers included, so each target sector
    // becomes the patched image's sector exactly.
    platform::File from(shared->patched, platform::OpenMode::ReadOnly);
    platform::File to(target, platform::OpenMode::ReadWriteExisting);
    std::vector<std::uint8_t> bytes;
    for (const auto& [first, end] : rangesOf(piece)) {
      bytes.resize((end - first) * kRawSectorSize);
      from.seek(first * kRawSectorSize);
      // A short read means the patched image ends inside the range; the ASSERT stops copying this
      // piece there.
      ASSERT_EQ(from.read(bytes), bytes.size());
      to.seek(first * kRawSectorSize);
      to.write(bytes);
    }
    // Closed here, before the next piece or judge() opens the image again.
    to.close();
  }

  struct Verdicts {
    ImageProblem problem;
    PatchStateVerdict state;
    std::string checkSays;
    ImageVerification verification;
    std::uint64_t ownTableFaults;  // what verify counts of the table alone: its faults, an image cut short
  };

  // Check and verify both read this one read-only handle; checkSays is filled only when check
  // finds the image not to be the release, else it is empty, and ownTableFaults adds one when the
  // table is cut short by the image's sector count.
  Verdicts judge() const {
    ImageFile file(image, ImageAccess::ReadOnly);
    const ImageChecks checks = checkImage(file);
    return {
        checks.problem(), checks.patchState,
        checks.problem() == ImageProblem::NotTheRelease ? checks.notTheReleaseMessage() : "",
        verifyImage(file),
        checks.tableVerdict.faults.size() + (checks.tableVerdict.cutShort(checks.imageSectors) ? 1u : 0u)};
  }

  // Verify counts each fault of the layout once, and the table's own faults only as the table's;
  // it lists `fault` unless sector faults filled its list first.
  static void expectCounted(const Verdicts& verdicts, const std::string& fault, bool ofTheTable) {
    // Layout faults of every kind but FileTable; the FileTable kind is the table's own, already in
    // ownTableFaults, so it is not counted twice.
    const auto ofTheLayout =
        std::count_if(verdicts.state.faults.begin(), verdicts.state.faults.end(),
                      [](const LayoutFault& f) { return f.kind != LayoutFaultKind::FileTable; });
    // Example: a table with one fault of its own, plus a layout with one FileTable fault and two
    // others, gives 1 + 2 = 3.
    EXPECT_EQ(verdicts.verification.tableFaults,
              verdicts.ownTableFaults + static_cast<std::uint64_t>(ofTheLayout));
    const auto& listedFaults = verdicts.verification.faults;
    // With the list full at kFaultsListed, sector faults may have crowded `fault` out, so its
    // absence proves nothing.
    if (listedFaults.size() == ImageVerification::kFaultsListed) return;
    const bool listed = std::find(listedFaults.begin(), listedFaults.end(),
                                  "partly patched or damaged: " + fault) != listedFaults.end();
    // A layout fault is listed with the prefix; a fault of the table itself must not be.
    EXPECT_EQ(listed, !ofTheTable);
  }

  struct Shared {
    test::TempDir dir;
    fs::path release = dir.file("release.bin");
    fs::path patched = dir.file("patched.bin");
    GameFileTable patchedTable;
  };
  // Built in SetUpTestSuite and dropped in TearDownTestSuite; shared by every test of the suite.
  static std::unique_ptr<Shared> shared;
  test::TempDir dir;
  // Per test: the image each case copies into, changes and judges.
  fs::path image = dir.file("image.bin");
};
std::unique_ptr<PatchedLayout::Shared> PatchedLayout::shared;

// Openings of a fault's text: the first when sector 22 still holds the release's root directory,
// the second when it lists README.PDF.
const std::string kReleaseRootBut = "its root directory is the release's, but ";
const std::string kListsReadmeBut = "its root directory lists README.PDF, but ";

TEST_F(PatchedLayout, EachPieceOfARunCopiedInJudgedFromTheImageAlone) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    PatchState state;
    std::string fault;  // the first fault, for PartlyPatched
    bool whole;         // what verify says
    std::uint64_t pastGameData = 0;
  };
  // Each case starts from a fresh copy of the release and copies its pieces in the order listed;
  // the fault is the first one check names.
  const std::vector<Case> cases = {
      // In the order an in-place run writes them.
      {"the README's sectors", {Piece::Readme}, PatchState::Release, "", true, kReadmeSectors},
      {"then sectors 916 to 948",
       {Piece::Readme, Piece::Cleared},
       PatchState::PartlyPatched,
       kReleaseRootBut + "sectors 916 to 948 differ",
       false},
      {"then the executable",
       {Piece::Readme, Piece::Cleared, Piece::Executable},
       PatchState::PartlyPatched,
       kReleaseRootBut + "sectors 916 to 948 and BOOTPRG.EXE differ",
       false},
      {"then the moved game files",
       {Piece::Readme, Piece::Cleared, Piece::Executable, Piece::GameFiles},
       PatchState::PartlyPatched,
       kReleaseRootBut + "sectors 916 to 948 and BOOTPRG.EXE differ",
       false},
      {"then the file table",
       {Piece::Readme, Piece::Cleared, Piece::Executable, Piece::GameFiles, Piece::FileTable},
       PatchState::PartlyPatched,
       kReleaseRootBut + "sectors 916 to 948 and BOOTPRG.EXE differ",
       false},
      {"then sector 22: the whole run",
       {Piece::Readme, Piece::Cleared, Piece::Executable, Piece::GameFiles, Piece::FileTable,
        Piece::RootDirectory},
       PatchState::Patched,
       "",
       true},
      // In orders no run writes them.
      {"the executable alone",
       {Piece::Executable},
       PatchState::PartlyPatched,
       kReleaseRootBut + "BOOTPRG.EXE differs",
       false},
      {"sector 22 alone",
       {Piece::RootDirectory},
       PatchState::PartlyPatched,
       kListsReadmeBut + "README.PDF (sectors 278075 to 278077) reaches past the end of the image (" +
           std::to_string(fs::file_size(shared->release) / kRawSectorSize) + " sectors)",
       false},
      {"sector 22 and the README's sectors",
       {Piece::Readme, Piece::RootDirectory},
       PatchState::PartlyPatched,
       kListsReadmeBut + "sectors 916 to 948 are not cleared: sector 916 holds data",
       false},
      {"everything but sectors 916 to 948",
       {Piece::Readme, Piece::Executable, Piece::GameFiles, Piece::FileTable, Piece::RootDirectory},
       PatchState::PartlyPatched,
       kListsReadmeBut + "sectors 916 to 948 are not cleared: sector 916 holds data",
       false},
  };
  // One per member of Piece: a case with all of them must equal the patched image byte for byte.
  constexpr std::size_t kEveryPiece = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // copy_file with default options fails on an existing target, so the previous case's image is
    // removed first.
    fs::remove(image);
    fs::copy_file(shared->release, image);
    for (const Piece piece : c.pieces) copyPiece(image, piece);
    const Verdicts verdicts = judge();

    EXPECT_EQ(verdicts.state.state, c.state);
    switch (c.state) {
      case PatchState::Release:
        EXPECT_EQ(verdicts.problem, ImageProblem::None);
        break;
      case PatchState::Patched:
        EXPECT_EQ(verdicts.checkSays, kLooksPatchedText);
        break;
      case PatchState::PartlyPatched:
        // A partly patched image must name at least one fault; the ASSERT stops this case before
        // front() on an empty list.
        ASSERT_FALSE(verdicts.state.faults.empty());
        EXPECT_EQ(verdicts.state.faults.front().text, c.fault);
        // Check's text is kPartlyPatchedText, then the first fault, then a full stop.
        EXPECT_EQ(verdicts.checkSays, kPartlyPatchedText + c.fault + ".");
        // false: every fault these cases expect is a fault of the layout, not of the table itself.
        expectCounted(verdicts, c.fault, false);
        break;
      case PatchState::NotTheRelease:
        break;
    }
    EXPECT_EQ(verdicts.verification.whole(), c.whole);
    // Only the case that leaves the image the release expects sectors past its game data, three
    // from kReadmeSector; every other case expects none, README sectors copied or not.
    EXPECT_EQ(verdicts.verification.sectorsPastGameData, c.pastGameData);
    if (c.pastGameData > 0) {
      EXPECT_EQ(verdicts.verification.firstPastGameData, kReadmeSector);
    }
    if (c.pieces.size() == kEveryPiece) {
      EXPECT_EQ(test::digestFile(image), test::digestFile(shared->patched))
          << "the pieces are every byte a run writes";
    }
  }
}

// Sector 22's README.PDF record, rewritten: its extent at `extent`, its size `size`.
void rewriteReadmeRecord(const fs::path& imagePath, std::uint32_t extent, std::uint32_t size) {
  // Reads sector 22's user data and finds README.PDF's record by its identifier; the record starts
  // kRecordIdentifierOffset bytes before it.
  std::vector<std::uint8_t> root = test::readUserDataAt(imagePath, kRootDirectorySector, kUserDataSize);
  const auto found =
      std::search(root.begin(), root.end(), kReadmeIdentifier.begin(), kReadmeIdentifier.end());
  ASSERT_NE(found, root.end());
  std::uint8_t* record = &*found - kRecordIdentifierOffset;
  // ISO 9660 records hold extent and size twice, little-endian then big-endian; both copies change
  // so either reading gives the same value.
  putU32le(std::span<std::uint8_t, 4>(record + kRecordExtentOffset, 4), extent);
  putU32be(std::span<std::uint8_t, 4>(record + kRecordExtentOffset + 4, 4), extent);
  putU32le(std::span<std::uint8_t, 4>(record + kRecordDataLengthOffset, 4), size);
  putU32be(std::span<std::uint8_t, 4>(record + kRecordDataLengthOffset + 4, 4), size);
  // The edited user data is built back into a whole raw sector for sector 22 and written over the
  // old one.
  const SectorBytes sector = test::expectedSector(root, kRootDirectorySector, 0x89);
  platform::File file(imagePath, platform::OpenMode::ReadWriteExisting);
  file.seek(std::uint64_t{kRootDirectorySector} * kRawSectorSize);
  file.write(sector);
  file.close();
}

// Each case starts from a fresh copy of the patched image and changes one piece through its own
// function; the image must then be not the release, partly patched, with the expected first fault
// and a verify that is not whole.
TEST_F(PatchedLayout, APatchedLayoutWithOnePieceChangedIsPartlyPatchedOrDamaged) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&, const GameFileTable&)> change;
    std::string fault;        // the first fault
    bool ofTheTable = false;  // a fault of the table itself, which verify names once, as the table's
  };
  const std::vector<Case> cases = {
      {"a moved file a sector further on",
       [](const fs::path& path, const GameFileTable& table) {
         // File 300 keeps its size but starts a sector on; the fault names both sectors, the
         // table's and the one a run gives it.
         test::rewriteTableEntry(path, table, 300, {table[300].lba + 1, table[300].size});
       },
       kListsReadmeBut + "file 300 starts at sector " + std::to_string(shared->patchedTable[300].lba + 1) +
           ", where a run places it at sector " + std::to_string(shared->patchedTable[300].lba)},
      {"a moved file grown by a sector",
       [](const fs::path& path, const GameFileTable& table) {
         // File 140 grows by one sector, so a run would place file 141 one sector later: at L + 1
         // where the table says L.
         test::rewriteTableEntry(path, table, 140, {table[140].lba, table[140].size + 2048});
       },
       kListsReadmeBut + "file 141 starts at sector " + std::to_string(shared->patchedTable[141].lba) +
           ", where a run places it at sector " + std::to_string(shared->patchedTable[141].lba + 1)},
      {"a grown file moves every file after it",
       [](const fs::path& path, const GameFileTable& table) {
         // Growing file 1 shifts file 2 and each moved file after it; the fault names file 2 and
         // counts the other 139.
         test::rewriteTableEntry(path, table, 1, {table[1].lba, table[1].size + 2048});
       },
       kListsReadmeBut + "file 2 starts at sector " + std::to_string(shared->patchedTable[2].lba) +
           ", where a run places it at sector " + std::to_string(shared->patchedTable[2].lba + 1) +
           ", and 139 more moved files lie elsewhere too"},
      {"moved files that pass the README",
       [](const fs::path& path, const GameFileTable& table) {
         // 200,000,000 bytes from file 1143's sector end at lba + sectorsForBytes - 1, the last
         // sector counted inclusively, past 278074, the last sector before the README at 278075.
         test::rewriteTableEntry(path, table, 1143, {table[1143].lba, 200'000'000});
       },
       kListsReadmeBut +
           "the moved files do not fit where a run places them: file 1143 would end at sector " +
           std::to_string(shared->patchedTable[1143].lba + sectorsForBytes(200'000'000) - 1) +
           ", past sector 278074"},
      {"a moved file over one that stays",
       [](const fs::path& path, const GameFileTable& table) {
         // A size of 150,000 sectors takes file 141 over file 142, which the case name calls one
         // that stays.
         test::rewriteTableEntry(path, table, 141, {table[141].lba, 150'000 * 2048});
       },
       kListsReadmeBut +
           "the moved files do not fit where a run places them: file 141 would overwrite file 142"},
      {"a negative size",
       [](const fs::path& path, const GameFileTable& table) {
         // A negative size is a fault of the table itself: verify counts it once, as the table's,
         // and does not list it with the layout prefix.
         test::rewriteTableEntry(path, table, 12, {table[12].lba, -4});
       },
       kListsReadmeBut + "file 12 has a negative size (-4)", true},
      {"README.PDF's record at another sector",
       [](const fs::path& path, const GameFileTable&) { rewriteReadmeRecord(path, 278'000, kReadmeBytes); },
       kListsReadmeBut + "README.PDF's record places it at sector 278000, not at sector 278075"},
      {"README.PDF's record past the last addressable sector",
       [](const fs::path& path, const GameFileTable&) {
         // 0xFFFF'FFFF bytes need more sectors than a header can address from sector 278075 on.
         rewriteReadmeRecord(path, kReadmeSector, 0xFFFF'FFFF);
       },
       kListsReadmeBut +
           "README.PDF's record gives it more sectors than lie from sector 278075 to the last sector a "
           "header can address"},
      {"README.PDF's last sector cut off",
       [](const fs::path& path, const GameFileTable&) {
         // Cut to 278075 + 3 - 1 = 278077 sectors, the image loses README.PDF's last sector,
         // 278077.
         fs::resize_file(path, (kReadmeSector + kReadmeSectors - 1) * kRawSectorSize);
       },
       kListsReadmeBut +
           "README.PDF (sectors 278075 to 278077) reaches past the end of the image (278077 sectors)"},
      {"one sector of 916 to 948 not cleared",
       [](const fs::path& path, const GameFileTable&) {
         // Sector 930 is written as an encoded sector full of 0x41 bytes, so only its content
         // tells it from a cleared one; the fault names 930, the first of 916 to 948 holding data.
         const std::vector<std::uint8_t> data(kUserDataSize, 0x41);
         platform::File file(path, platform::OpenMode::ReadWriteExisting);
         file.seek(std::uint64_t{930} * kRawSectorSize);
         file.write(test::expectedSector(data, 930, 0x89));
         file.close();
       },
       kListsReadmeBut + "sectors 916 to 948 are not cleared: sector 930 holds data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(image);
    // Removed and copied again so each change starts from the patched image alone.
    fs::copy_file(shared->patched, image);
    c.change(image, shared->patchedTable);
    const Verdicts verdicts = judge();
    EXPECT_EQ(verdicts.problem, ImageProblem::NotTheRelease);
    EXPECT_EQ(verdicts.state.state, PatchState::PartlyPatched);
    ASSERT_FALSE(verdicts.state.faults.empty());
    EXPECT_EQ(verdicts.state.faults.front().text, c.fault);
    EXPECT_EQ(verdicts.checkSays, kPartlyPatchedText + c.fault + ".");
    // Any one changed piece must make verify say the image is not whole.
    EXPECT_FALSE(verdicts.verification.whole());
    expectCounted(verdicts, c.fault, c.ofTheTable);
  }
}

}  // namespace
}  // namespace quill
