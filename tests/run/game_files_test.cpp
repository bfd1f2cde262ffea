// A whole run on a small synthetic release-like image, and what the second stage does on the way.

#include "run/patching/game_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <sstream>

#include "image/sector_writer.h"
#include "platform/fault_injection.h"
#include "run/files/game_file_placement.h"
#include "run/patching/patch_run.h"
#include "run/patching/boot_sectors.h"
#include "run/checks/release_checks.h"
#include "run/outcome/run_error.h"
#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/run_command.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using test::ChangeRecord;
using test::ChunkChange;

// These game file indices are given sizes that test edge cases. Patch entries address game file i
// as entry i + 1, because entry 0 is the executable.
constexpr std::size_t kEmptyFile = 1;
constexpr std::size_t kTwoSectorFile = 2;      // 4096 bytes
constexpr std::size_t kThreeSectorFile = 3;    // 4097 bytes
constexpr std::size_t kLargestPatched = 4;     // 2975744 bytes: patched
constexpr std::size_t kTooLargeToPatch = 5;    // 2975745 bytes: copied, its entry never applied
constexpr std::size_t kGrowingFile = 6;        // 3000 bytes that become 9000
constexpr std::size_t kChunkedFile = 7;        // chunks aligned to 4 bytes
// File 161 is the first file of the second group: placement restarts at kSecondGroupSector there.
constexpr std::size_t kSecondGroupFile = 161;

// Four chunks with ids 1 to 4, of 12, 10, 2012 and 40 bytes. Each is filled with its own byte, and
// layOutChunks(4, …) aligns each one to 4 bytes.
std::vector<std::vector<std::uint8_t>> oldChunks() {
  return {test::makeChunk(1, 12, 0x11), test::makeChunk(2, 10, 0x22), test::makeChunk(3, 2012, 0x33),
          test::makeChunk(4, 40, 0x44)};
}

test::SyntheticImageOptions smallReleaseOptions() {
  test::SyntheticImageOptions options;
  options.sizes[kEmptyFile] = 0;
  options.sizes[kTwoSectorFile] = 4096;
  options.sizes[kThreeSectorFile] = 4097;
  options.sizes[kLargestPatched] = kMaxPatchedFileSize;
  options.sizes[kTooLargeToPatch] = kMaxPatchedFileSize + 1;
  options.sizes[kGrowingFile] = 3000;
  // The table size is the laid-out length of the chunks, so the image holds exactly the bytes the
  // contents callback returns.
  options.sizes[kChunkedFile] = static_cast<std::int32_t>(test::layOutChunks(4, oldChunks()).size());
  // expectedContents and the fixtures use this same callback, so the old contents are built the
  // same way everywhere.
  options.contents = [](std::size_t index, std::int32_t size) {
    if (index == kChunkedFile) return test::layOutChunks(4, oldChunks());
    return test::defaultGameFileContents(index, size);
  };
  return options;
}

const std::vector<ChangeRecord> kExecutableChanges = {{100, {'E', 'N', 'G'}}, {1816570, {1, 2, 3, 4, 5, 6}}};
// Offsets 0 and 2975743 are the first and last bytes of the 2975744-byte file, so both of its ends
// are written.
const std::vector<ChangeRecord> kLargestChanges = {{0, {0xAB}}, {2975743, {0xCD}}};
// Offset 8990 lies past the old 3000 bytes, inside the part the file grows into.
const std::vector<ChangeRecord> kGrowingChanges = {{8990, {9, 9, 9}}};
const std::vector<ChangeRecord> kSecondGroupChanges = {{5, {'h', 'e', 'l', 'l', 'o'}}};

std::vector<std::uint8_t> readmeBytes() {
  std::vector<std::uint8_t> readme(5000);
  // The README repeats a 12-character pattern. At 5000 bytes it takes three 2048-byte sectors,
  // which the cd-read test reads back.
  for (std::size_t i = 0; i < readme.size(); ++i) readme[i] = static_cast<std::uint8_t>("%PDF readme "[i % 12]);
  return readme;
}

test::PatchFileBuilder smallReleasePatch() {
  test::PatchFileBuilder patch;
  // Entry 7 in the patch, for file 6, has an unknown type. The run passes only if the entry for a
  // file over kMaxPatchedFileSize is never applied.
  patch.entry(0, test::wholeFileEntry(static_cast<std::int32_t>(kExecutableSize), kExecutableChanges))
      .entry(kLargestPatched + 1, test::wholeFileEntry(kMaxPatchedFileSize, kLargestChanges))
      .entry(kTooLargeToPatch + 1, {7})  // a type no entry has: applying it would fail the run
      .entry(kGrowingFile + 1, test::wholeFileEntry(9000, kGrowingChanges))
      .entry(kChunkedFile + 1,
             test::chunkedEntry(4, {ChunkChange::unchanged(),
                                    ChunkChange::changed(14, {{8, {0x55, 0x66}}}),
                                    ChunkChange::unchanged(), ChunkChange::unchanged()}))
      .entry(kSecondGroupFile + 1, test::wholeFileEntry(-1, {}))
      .entry(kSecondGroupFile + 2, test::wholeFileEntry(
                                       test::SyntheticImageOptions::smallGameFileSizes()[162], kSecondGroupChanges))
      .readme(5000, test::encodeBlock(readmeBytes()));
  return patch;
}

// The contents are resized first, with zeros filling any growth, and then each change overwrites
// its bytes. For file 6: 3000 bytes grow to 9000, bytes 3000 to 8999 are zero, and bytes 8990 to
// 8992 become 9.
std::vector<std::uint8_t> applied(std::vector<std::uint8_t> contents, std::size_t newSize,
                                  const std::vector<ChangeRecord>& changes) {
  contents.resize(newSize, 0);
  for (const auto& change : changes) std::copy(change.bytes.begin(), change.bytes.end(), contents.begin() + change.offset);
  return contents;
}

// What game file i holds after the run.
std::vector<std::uint8_t> expectedContents(const test::SyntheticImageOptions& options, std::size_t i) {
  // Every case starts from the bytes the image was written with.
  const auto old = options.contents(i, options.sizes[i]);
  switch (i) {
    case kLargestPatched: return applied(old, old.size(), kLargestChanges);
    case kGrowingFile: return applied(old, 9000, kGrowingChanges);
    case kSecondGroupFile + 1: return applied(old, old.size(), kSecondGroupChanges);
    case kChunkedFile: {
      auto chunks = oldChunks();
      // Only chunk 2 changes: it grows from 10 to 14 bytes and takes 0x55 and 0x66 at offsets 8
      // and 9.
      chunks[1] = test::makeChunk(2, 14, 0x22);
      chunks[1][8] = 0x55;
      chunks[1][9] = 0x66;
      std::fill(chunks[1].begin() + 10, chunks[1].end(), 0);  // beyond the old chunk's 10 bytes
      return test::layOutChunks(4, chunks, 0);
    }
    default: return old;
  }
}

// Reads kGameFileTableSize bytes of user data starting at the table sector and parses them into a
// table.
GameFileTable readTable(const std::filesystem::path& image) {
  const auto bytes = test::readUserDataAt(image, kGameFileTableSector, kGameFileTableSize);
  return GameFileTable(std::span<const std::uint8_t, kGameFileTableSize>(bytes.data(), kGameFileTableSize));
}

test::RecordingRunView runPatch(const std::filesystem::path& image, const std::filesystem::path& patch,
                                 RunMode mode = RunMode::InPlace) {
  test::RecordingRunView view;
  test::runPatch(view, PatchJob{image, patch, mode});
  return view;
}

// One run shared by the tests that look at its result.
class CompletedRun : public ::testing::Test {
 protected:
  // The patch runs once for the whole suite. With ScopedTmpdir in place, the run's temporary files
  // go into state->tmp. The hook fails no operation, because it always returns nullopt. It only
  // records the name of each file created and copies the journal before the journal is removed.
  // Both go into state under the mutex.
  static void SetUpTestSuite() {
    state = std::make_unique<State>();
    state->image = test::writeSyntheticImage(state->dir.file("image.bin"), state->options);
    smallReleasePatch().writeTo(state->dir.file("patch.qpf"));
    test::ScopedTmpdir tmpdir(state->tmp);
    platform::ScopedFaultHook hook([](platform::FileOperation operation, const std::filesystem::path& path)
                                       -> std::optional<int> {
      std::lock_guard lock(state->mutex);
      if (operation == platform::FileOperation::Create) state->created.insert(path.filename().string());
      // The journal names every prepared piece; it is read just before the run removes it.
      if (operation == platform::FileOperation::Remove && path.extension() == ".journal") {
        const auto bytes = test::readFileBytes(path);
        state->journal.assign(bytes.begin(), bytes.end());
      }
      return std::nullopt;
    });
    state->view = runPatch(state->image.path, state->dir.file("patch.qpf"));
    // The table is read back from the image after the run, for the placement tests.
    state->table = readTable(state->image.path);
  }
  static void TearDownTestSuite() { state.reset(); }

  struct State {
    test::TempDir dir;
    std::filesystem::path tmp = dir.file("tmp");
    test::SyntheticImageOptions options = smallReleaseOptions();
    test::SyntheticImage image;
    test::RecordingRunView view;
    GameFileTable table;
    std::mutex mutex;
    std::set<std::string> created;
    std::string journal;
  };
  static std::unique_ptr<State> state;
};
std::unique_ptr<CompletedRun::State> CompletedRun::state;

TEST_F(CompletedRun, ReportsInOrderAndEndsWithTheSuccessMessage) {
  // Each status line and range is recorded in the order the view was called, and the success
  // message comes last.
  EXPECT_EQ(state->view.calls,
            (std::vector<std::string>{"status Altering boot sectors", "status Patching game files",
                                      "range 1144", "status Reinserting patched files",
                                      "status Verifying the patched image", "range 100", "status Operation complete",
                                      "message [<title>] Operation complete."}));
  // Reinsertion ends one step short of its range; the read-back of what was written fills its own.
  EXPECT_EQ(state->view.steps, 1144 + 1143 + 100);
  EXPECT_EQ(state->view.resets, 3);
  // The view ends on the verification range, full: position 100 of 100.
  EXPECT_EQ(state->view.position, 100);
  EXPECT_EQ(state->view.range, 100);
}

TEST_F(CompletedRun, PlacesTheMovedFilesOneAfterAnother) {
  const auto& table = state->table;
  // Placement worked through: the empty file 1 starts at kFirstGroupSector and takes no sector, so
  // file 2 starts there too. File 2's 4096 bytes take 2 sectors, which puts file 3 at +2. File 3's
  // 4097 bytes take 3 sectors, which puts file 4 at +5.
  EXPECT_EQ(table[kEmptyFile].lba, kFirstGroupSector);
  EXPECT_EQ(table[kEmptyFile].size, 0);
  EXPECT_EQ(table[kTwoSectorFile].lba, kFirstGroupSector);  // the empty file takes no sector
  EXPECT_EQ(table[kThreeSectorFile].lba, kFirstGroupSector + 2);
  EXPECT_EQ(table[kLargestPatched].lba, kFirstGroupSector + 5);
  EXPECT_EQ(table[kGrowingFile].size, 9000);
  EXPECT_EQ(table[kSecondGroupFile].lba, kSecondGroupSector);
  // The counter walks the moved files in index order. It jumps to kSecondGroupSector at file 161
  // and grows by the sectors each file's new size needs.
  std::uint32_t counter = kFirstGroupSector;
  for (std::size_t j = 1; j < kGameFileCount; ++j) {
    if (!isMovedGameFile(j)) continue;
    if (j == kSecondGroupFile) counter = kSecondGroupSector;
    const auto expected = expectedContents(state->options, j);
    ASSERT_EQ(table[j].lba, counter) << "file " << j;
    // The size checked is the new size: 9000 for the grown file 6.
    ASSERT_EQ(table[j].size, static_cast<std::int32_t>(expected.size())) << "file " << j;
    counter += static_cast<std::uint32_t>(sectorsForBytes(expected.size()));
  }
}

TEST_F(CompletedRun, WritesEveryMovedFileWithItsNewContents) {
  for (std::size_t j = 1; j < kGameFileCount; ++j) {
    if (!isMovedGameFile(j)) continue;
    ASSERT_EQ(test::readUserDataAt(state->image.path, state->table[j].lba, static_cast<std::size_t>(state->table[j].size)),
              expectedContents(state->options, j))
        << "file " << j;
  }
  // 4097 bytes: three sectors, the last with one byte and zeros, and only it ends the file.
  const std::uint32_t first = state->table[kThreeSectorFile].lba;
  const auto contents = expectedContents(state->options, kThreeSectorFile);
  for (std::uint32_t k = 0; k < 3; ++k) {
    // 4097 = 2·2048 + 1: pieces 0 and 1 are full sectors, and piece 2 holds one byte.
    const auto piece = std::span<const std::uint8_t>(contents).subspan(k * 2048, k < 2 ? 2048 : 1);
    EXPECT_EQ(test::readRawSectorAt(state->image.path, first + k),
              test::expectedSector(piece, first + k, k < 2 ? 0x08 : 0x89));
  }
}

TEST_F(CompletedRun, LeavesFilesThatStayInPlaceAndTheirEntriesAlone) {
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    // A file that is not moved keeps its lba, its size and its bytes.
    if (isMovedGameFile(i)) continue;
    EXPECT_EQ(state->table[i].lba, state->image.table[i].lba) << "file " << i;
    EXPECT_EQ(state->table[i].size, state->image.table[i].size) << "file " << i;
    EXPECT_EQ(test::readUserDataAt(state->image.path, state->table[i].lba, static_cast<std::size_t>(state->table[i].size)),
              state->options.contents(i, state->options.sizes[i]))
        << "file " << i;
  }
}

TEST_F(CompletedRun, WritesTheTableAsFiveSectorsEndingInZeros) {
  const auto bytes = state->table.toBytes();
  for (std::uint32_t k = 0; k < 5; ++k) {
    // 4·2048 + 960 = 9152 table bytes, in sectors 23 to 27; the rest of the fifth sector is zeros.
    const auto piece = std::span<const std::uint8_t>(bytes).subspan(k * 2048, k < 4 ? 2048 : 960);
    EXPECT_EQ(test::readRawSectorAt(state->image.path, 23 + k), test::expectedSector(piece, 23 + k, k < 4 ? 0x08 : 0x89));
  }
}

TEST_F(CompletedRun, PatchesTheExecutableInPlace) {
  // The executable stays at kExecutableSector with its size, and only the changed bytes differ.
  EXPECT_EQ(test::readUserDataAt(state->image.path, kExecutableSector, kExecutableSize),
            applied(state->image.executable, kExecutableSize, kExecutableChanges));
}

TEST_F(CompletedRun, LeavesNoTemporaryFileAndPreparedNoneForFilesThatStay) {
  // Every temporary file is gone once the run ends.
  EXPECT_TRUE(test::isEmptyFolder(state->tmp));
  // Everything the run writes is prepared in one data file: no file for each game file.
  EXPECT_EQ(state->created.count("prepared.dat"), 1u);
  EXPECT_EQ(std::count_if(state->created.begin(), state->created.end(),
                          [](const std::string& name) { return name.ends_with(".bin"); }),
            0);
  // In it, one piece for each handled game file (beside them: the other pieces the run prepared).
  std::set<std::string> pieces;
  std::istringstream lines(state->journal);
  for (std::string line; std::getline(lines, line);) {
    // A journal line reads "piece NAME …". The name runs from character 6 to the next space.
    if (line.rfind("piece ", 0) == 0) pieces.insert(line.substr(6, line.find(' ', 6) - 6));
  }
  // Files 1 to 141 and 161 to 1143 move: 141 + 983 = 1124 pieces. Files 142 to 160 stay, and 0 is
  // the executable.
  EXPECT_EQ(std::count_if(pieces.begin(), pieces.end(),
                          [](const std::string& name) { return name.size() == 8 && name.substr(4) == ".bin"; }),
            1124);
  for (const char* name : {"0000.bin", "0142.bin", "0160.bin"}) EXPECT_EQ(pieces.count(name), 0u) << name;
  for (const char* name : {"0001.bin", "0141.bin", "0161.bin", "1143.bin"}) EXPECT_EQ(pieces.count(name), 1u) << name;
}

TEST_F(CompletedRun, ASecondRunFailsCheckOneAndChangesNothing) {
  // Refused by the first check, sector 22's CRC32, and also because README.PDF is listed; the
  // image's digest must not change.
  const auto before = test::digestFile(state->image.path);
  const auto view = runPatch(state->image.path, state->dir.file("patch.qpf"));
  EXPECT_EQ(view.messages, (std::vector<std::string>{
                               "Cannot patch this version of the game:\nincorrect CRC32 on sector 22.\n"
                               "This image looks already patched: its root directory lists README.PDF."}));
  EXPECT_EQ(test::digestFile(state->image.path), before);
}

TEST_F(CompletedRun, AToolReadingTheImageListsTheReadme) {
  // Skipped where cd-info is missing, because this test runs an outside tool on the image.
  if (!test::commandExists("cd-info")) GTEST_SKIP() << "cd-info is not installed";
  const auto cue = test::writeCueSheet(state->image.path);
  const std::string output = test::runCommand("cd-info --no-header --cue-file " + test::shellQuoted(cue.string()) +
                                              " --iso9660 2>&1")
                                 .output;
  // Names come out in lower case, without their version.
  EXPECT_NE(output.find("readme.pdf"), std::string::npos) << output;
  // The README's directory record places it at LSN 278075, which cd-read below reads from.
  EXPECT_NE(output.find("[LSN 278075]"), std::string::npos) << output;
  EXPECT_EQ(output.find("pad.bin"), std::string::npos) << output;

  // And reads the README's contents back through its Mode 2 Form 1 user data.
  const auto readBack = state->dir.file("readme.out");
  ASSERT_EQ(test::runCommand("cd-read --no-header --cue-file=" + test::shellQuoted(cue.string()) +
                             " -m m2f1 -s 278075 -n 3 -o " + test::shellQuoted(readBack.string()) + " 2>&1")
                .exitCode,
            0);
  auto expected = readmeBytes();
  // The three sectors read hold the 5000 README bytes and then zeros up to 6144.
  expected.resize(3 * 2048, 0);
  EXPECT_EQ(test::readFileBytes(readBack), expected);
}

// --- Failures of the second stage ----------------------------------------------------------------

class StageFailure : public ::testing::Test {
 protected:
  // Each test has its own folder, and its temporaries go into tmp, which the tests check is empty.
  test::TempDir dir;
  std::filesystem::path tmp = dir.file("tmp");
  test::ScopedTmpdir tmpdir{tmp};
};

TEST_F(StageFailure, AShorterExecutableIsPaddedWithZeros) {
  const auto image = test::writeSyntheticImage(dir.file("image.bin"));
  // The executable entry is 1000 bytes, shorter than kExecutableSize; byte 0 becomes 0x42.
  test::PatchFileBuilder().entry(0, test::wholeFileEntry(1000, {{0, {0x42}}})).writeTo(dir.file("p.qpf"));
  const auto view = runPatch(image.path, dir.file("p.qpf"));
  ASSERT_EQ(view.messages, std::vector<std::string>{"Operation complete."});
  auto expected = image.executable;
  // Every byte past the entry's 1000 is zeroed, not kept.
  std::fill(expected.begin() + 1000, expected.end(), 0);
  expected[0] = 0x42;
  EXPECT_EQ(test::readUserDataAt(image.path, kExecutableSector, kExecutableSize), expected);
}

struct InjectedFault {
  const char* name;
  platform::FileOperation operation;
  const char* file;  // the prepared data file's name
  int occurrence;    // which use of that file fails, from 1
  int error;
  const char* expected;
  // Extraction comes before the image is first written, reinsertion after: the run's journal then
  // stays, and the next run finishes from the prepared data.
  bool afterFirstWrite;
};

class TemporaryFileFault : public StageFailure, public ::testing::WithParamInterface<InjectedFault> {};

TEST_P(TemporaryFileFault, EndsTheRunWithAClearErrorAndLeavesNoTemporaryFile) {
  const InjectedFault fault = GetParam();
  const auto image = test::writeSyntheticImage(dir.file("image.bin"));
  const auto before = test::digestFile(image.path);
  // The last game file changes too: a run stopped before its write has not written everything.
  test::PatchFileBuilder::withOneChange()
      .entry(patchEntryForGameFile(1143), test::wholeFileEntry(image.table[1143].size, {{0, {'q'}}}))
      .writeTo(dir.file("p.qpf"));
  // seen counts the matching operations, so only the occurrence-th one fails, and only once.
  int seen = 0;
  platform::ScopedFaultHook hook([&](platform::FileOperation operation, const std::filesystem::path& path)
                                     -> std::optional<int> {
    // The file name alone is compared, wherever the run puts the prepared data.
    if (operation == fault.operation && path.filename() == fault.file && ++seen == fault.occurrence) return fault.error;
    return std::nullopt;
  });
  const auto view = runPatch(image.path, dir.file("p.qpf"));
  ASSERT_EQ(view.messages.size(), 1u);
  const std::string& message = view.messages[0];
  EXPECT_NE(message.find(fault.expected), std::string::npos) << message;
  EXPECT_NE(message.find(fault.file), std::string::npos) << message;
  // "partly patched" appears exactly when the fault comes after the image was first written.
  EXPECT_EQ(message.find("partly patched") != std::string::npos, fault.afterFirstWrite) << message;
  EXPECT_EQ(view.calls.back(), "message [Error] " + message);
  // A fault before the first write must leave the image's digest unchanged and tmp empty.
  if (!fault.afterFirstWrite) {
    EXPECT_EQ(test::digestFile(image.path), before);
    EXPECT_TRUE(test::isEmptyFolder(tmp));
    return;
  }
  EXPECT_NE(message.find("the next run on this image finishes this one"), std::string::npos) << message;
  EXPECT_FALSE(test::isEmptyFolder(tmp)) << "the prepared files stay for the next run";
  // The same patch run again on the damaged image must finish from the prepared data it left,
  // report the interruption and empty tmp.
  const auto next = runPatch(image.path, dir.file("p.qpf"));
  ASSERT_EQ(next.messages.size(), 1u);
  EXPECT_EQ(next.messages[0].rfind("Operation complete.\nThis image was partly patched by a run that was interrupted on ", 0), 0u)
      << next.messages[0];
  EXPECT_TRUE(test::isEmptyFolder(tmp));
}

// Read 5 is the first game file piece, 0001.bin, after four other pieces. 4 + 1124 = 1128, so read
// 1128 is the last game file, 1143.bin.
INSTANTIATE_TEST_SUITE_P(
    Faults, TemporaryFileFault,
    ::testing::Values(
        InjectedFault{"create", platform::FileOperation::Create, "prepared.dat", 1, EACCES, "Permission denied", false},
        InjectedFault{"write", platform::FileOperation::Write, "prepared.dat", 200, ENOSPC, "No space left on device",
                      false},
        // Opened for reading before the journal is made and the image first written.
        InjectedFault{"openForSectors", platform::FileOperation::Open, "prepared.dat", 1, EIO, "Input/output error",
                      false},
        // One read for each piece: the README, sector 22, the cleared sectors, the executable, ...
        InjectedFault{"readForSectors", platform::FileOperation::Read, "prepared.dat", 5, EIO, "Input/output error",
                      true},
        // ... the 1124 game files (1143.bin is the 1128th piece), the file table.
        InjectedFault{"lastGameFileRead", platform::FileOperation::Read, "prepared.dat", 1128, EIO,
                      "Input/output error", true}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(StageFailure, FilesThatWouldNotFitAreRefusedBeforeAnyGameFileIsWritten) {
  test::SyntheticImageOptions options;
  // Only 600 sectors lie between kFirstGroupSector and the files that stay.
  options.stayingFilesSector = kFirstGroupSector + 600;  // little room for files 1..141
  const auto image = test::writeSyntheticImage(dir.file("image.bin"), options);
  // File 100 grows to 1,000,000 bytes, 489 sectors, and the message names the overlap as file 100
  // running into file 142.
  test::PatchFileBuilder().entry(100 + 1, test::wholeFileEntry(1'000'000, {})).writeTo(dir.file("p.qpf"));
  const auto view = runPatch(image.path, dir.file("p.qpf"));
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("file 100 would overwrite file 142"), std::string::npos) << view.messages[0];
  // Every file is placed before the image is first written.
  EXPECT_EQ(view.messages[0].find("partly patched"), std::string::npos) << view.messages[0];
  // No game file went back: the table and every file are where they were.
  const GameFileTable table = readTable(image.path);
  // No file is moved or rewritten, because placement failed before any write.
  for (std::size_t i = 1; i < kGameFileCount; ++i) {
    ASSERT_EQ(table[i].lba, image.table[i].lba) << "file " << i;
    ASSERT_EQ(test::readUserDataAt(image.path, table[i].lba, static_cast<std::size_t>(table[i].size)),
              options.contents(i, options.sizes[i]))
        << "file " << i;
  }
  EXPECT_TRUE(test::isEmptyFolder(tmp));
}

TEST_F(StageFailure, ANegativeSizeInTheFileTableEndsTheRun) {
  const auto image = test::writeSyntheticImage(dir.file("image.bin"));
  GameFileTable table = image.table;
  // File 10's size is made negative in a copy of the table, which is then written over the image's
  // table sectors.
  table[10].size = -5;
  {
    ImageFile file(image.path);
    const auto bytes = table.toBytes();
    writeBufferAsSectors(file, kGameFileTableSector, bytes);
  }
  // An empty patch is enough: the table is checked whatever the patch holds.
  test::PatchFileBuilder().writeTo(dir.file("p.qpf"));
  const auto view = runPatch(image.path, dir.file("p.qpf"));
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("file 10 has a negative size"), std::string::npos) << view.messages[0];
  EXPECT_TRUE(test::isEmptyFolder(tmp));
}

// --- Placement on its own --------------------------------------------------------------------------

TEST(GameFilePlacement, SecondGroupMustEndBeforeTheReadme) {
  // A default table and lengths of all zeros, so only the lengths set here take room.
  GameFileTable original;
  GameFileLengths lengths{};
  // File 161 alone fills every sector from kSecondGroupSector up to kReadmeSector, so it fits
  // exactly.
  lengths[kSecondGroupFile] = std::uint64_t{kReadmeSector - kSecondGroupSector} * 2048;
  EXPECT_NO_THROW(placeGameFiles(original, lengths));
  // One more byte in file 1143 needs one more sector, which would reach the README.
  lengths[1143] = 1;
  EXPECT_THROW(placeGameFiles(original, lengths), RunError);
}

TEST(GameFilePlacement, FirstGroupMustEndBySector202494) {
  GameFileTable original;
  GameFileLengths lengths{};
  // Files 1 to 140 are empty, so file 141 starts at kFirstGroupSector and fills the first group
  // exactly.
  lengths[141] = std::uint64_t{kSecondGroupSector - kFirstGroupSector} * 2048;
  const GameFileTable placed = placeGameFiles(original, lengths);
  EXPECT_EQ(placed[141].lba, kFirstGroupSector);
  // One byte in file 1 pushes file 141 one sector later, past kSecondGroupSector.
  lengths[1] = 1;
  EXPECT_THROW(placeGameFiles(original, lengths), RunError);
}

}  // namespace
}  // namespace quill
