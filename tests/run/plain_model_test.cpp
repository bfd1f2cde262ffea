// The plain model of the run, checked on the worked examples of its format, and then held against
// the program: a whole run must write exactly what the model says.

#include "support/plain_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "image/sector_encoder.h"
#include "platform/byte_order.h"
#include "run/disc/disc_layout.h"
#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/recording_run_view.h"
#include "support/sample_release.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ChunkChange;

Bytes bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// Bytes written as hexadecimal pairs; spaces are ignored.
Bytes hex(std::string_view text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// ---- Blocks ----

struct BlockCase {
  const char* name;
  std::string_view before;  // patch bytes in front of the block
  std::string_view block;   // length, leaf count - 1, leaf entries (count, symbol), stream
  std::string_view expected;
};

TEST(PlainModelDecode, UnpacksBlocksAsTheFormatDescribesThem) {
  constexpr std::string_view kAbracadabra =
      "0B000000 04 0500000061 0200000062 0200000072 0100000063 0100000064 BA353A";
  const std::vector<BlockCase> cases = {
      {"abracadabra", "", kAbracadabra, "abracadabra"},
      {"abracadabra inside the patch data", "FF0013", kAbracadabra, "abracadabra"},
      // x 2, y 1, z 1 give z = 00, y = 01, x = 1: "xyzx" is 1 01 00 1.
      {"ties: the newest node nearest the tail", "", "04000000 02 0200000078 0100000079 010000007A 25",
       "xyzx"},
      {"bits past the end of the patch data read as 0", "", "02000000 02 0200000078 0100000079 010000007A",
       "zz"},
      {"length 0", "", "00000000 00 0100000071", ""},
      {"one leaf entry: no bit is read", "", "03000000 00 0700000071", "qqq"},
      {"a first count of 0: entry 0's symbol", "", "03000000 01 0000000071 0500000072 FF", "qqq"},
      // a 1, b 1 give b = 0, a = 1; the stream starts after entry 2, not at its count of 0.
      {"a count of 0 ends the list, the stream follows every entry", "",
       "03000000 02 0100000061 0100000062 0000000063 05", "aba"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes patch = hex(c.before);
    const Bytes block = hex(c.block);
    patch.insert(patch.end(), block.begin(), block.end());
    EXPECT_EQ(test::modelDecodeBlock(patch, hex(c.before).size()), bytesOf(c.expected));
  }
}

// Blocks from the test-side tree builder decode to what was encoded, code words longer than 25
// bits and the full 256 leaves included.
TEST(PlainModelDecode, UndoesTheTestSideEncoder) {
  struct Case {
    const char* name;
    std::vector<test::LeafEntry> leaves;
  };
  const std::vector<Case> cases = {{"40 levels deep", test::fibonacciLeaves(40)},
                                   {"all 256 symbols", test::allSymbolLeaves()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data;
    for (std::size_t round = 0; round < 3; ++round) {
      for (const auto& leaf : c.leaves) data.push_back(leaf.symbol);
    }
    std::reverse(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.leaves.size()));
    EXPECT_EQ(test::modelDecodeBlock(test::encodeWithLeaves(data, c.leaves), 0), data);
  }
}

// ---- Entries ----

// A buffer of `length` bytes of `fill` with the chunks at their places.
Bytes layOut(std::size_t length, const std::vector<std::pair<std::size_t, Bytes>>& chunks,
             std::uint8_t fill = 0) {
  Bytes out(length, fill);
  for (const auto& [place, chunk] : chunks)
    std::copy(chunk.begin(), chunk.end(), out.begin() + static_cast<std::ptrdiff_t>(place));
  return out;
}

// A chunk with its header and then `body`.
Bytes chunkWith(std::uint8_t tag, const Bytes& body) {
  Bytes chunk = test::makeChunk(tag, static_cast<std::int32_t>(8 + body.size()), 0);
  std::copy(body.begin(), body.end(), chunk.begin() + 8);
  return chunk;
}

struct EntryCase {
  const char* name;
  Bytes old;
  Bytes entry;
  std::optional<Bytes> expected;
};

std::vector<EntryCase> entryCases() {
  const Bytes c1 = test::makeChunk(1, 12, 0x11);
  const Bytes c2 = test::makeChunk(2, 10, 0x22);
  const Bytes c3 = test::makeChunk(3, 2012, 0x33);
  const Bytes c4 = test::makeChunk(4, 20, 0x44);
  const Bytes longChunk = test::makeChunk(5, 2032, 0x55);
  const Bytes shortChunk = test::makeChunk(6, 16, 0x66);
  const Bytes sectorChunkA = test::makeChunk(7, 10, 0x77);
  const Bytes sectorChunkB = test::makeChunk(8, 30, 0x88);

  // Old contents with the gaps between chunks filled, as a file may hold them.
  const Bytes workedOld = layOut(2068, {{0, c1}, {12, c2}, {24, c3}, {2048, c4}}, 0xEE);
  Bytes sectorsOld = layOut(4096 + 100, {{0, sectorChunkA}, {2048, sectorChunkB}}, 0xEE);
  std::fill(sectorsOld.begin() + 4096, sectorsOld.end(), 0x99);
  sectorsOld[4096] = 0;  // the byte where a next chunk would start ends the chunks

  return {
      {"no change", bytesOf("abc"), test::noChangeEntry(), std::nullopt},
      {"whole file, new size -1", bytesOf("abc"), test::wholeFileEntry(-1, {}), std::nullopt},
      {"whole file, smaller: the first S old bytes, then the records", bytesOf("0123456789"),
       test::wholeFileEntry(6, {{4, bytesOf("ab")}}), bytesOf("0123ab")},
      {"whole file, larger: zeros after the old bytes, the later record wins", bytesOf("abc"),
       test::wholeFileEntry(6, {{1, bytesOf("XY")}, {2, bytesOf("Z")}}), Bytes{'a', 'X', 'Z', 0, 0, 0}},
      {"whole file, new size 0", bytesOf("abc"), test::wholeFileEntry(0, {}), Bytes{}},
      // 12 and 10 bytes at 0 and 12, 2012 at 24 ending at 2036, so the fourth starts at 2048. The
      // second growing to 14 moves the third to 28; it ends at 2040 and the fourth stays at 2048.
      {"the worked example of a split with alignment 4", workedOld,
       test::chunkedEntry(4, {ChunkChange::unchanged(), ChunkChange::changed(14, {{10, bytesOf("wxyz")}}),
                              ChunkChange::unchanged(), ChunkChange::unchanged()}),
       layOut(2068, {{0, c1}, {12, chunkWith(2, {0x22, 0x22, 'w', 'x', 'y', 'z'})}, {28, c3}, {2048, c4}})},
      {"a chunk ending 2032 bytes into a sector: the next starts right there",
       layOut(2048, {{0, longChunk}, {2032, shortChunk}}),
       test::chunkedEntry(4, {ChunkChange::unchanged(), ChunkChange::unchanged()}),
       layOut(2048, {{0, longChunk}, {2032, shortChunk}})},
      {"alignment 2048, unchanged: gaps zeroed, everything after the last chunk dropped", sectorsOld,
       test::chunkedEntry(2048, {ChunkChange::unchanged(), ChunkChange::unchanged()}),
       layOut(4096, {{0, sectorChunkA}, {2048, sectorChunkB}})},
      {"a first byte of 0: no chunk, an empty result", Bytes{0, 1, 2, 3}, test::chunkedEntry(4, {}), Bytes{}},
      {"the size word is the new size whatever the records write, the first word keeps its change",
       test::makeChunk(9, 16, 0x99),
       test::chunkedEntry(
           4, {ChunkChange::changed(12, {{0, {0xAB}}, {4, {0xFF, 0xFF, 0xFF, 0xFF}}, {8, {1, 2, 3, 4}}})}),
       Bytes{0xAB, 0, 0, 0, 12, 0, 0, 0, 1, 2, 3, 4}},
  };
}

TEST(PlainModelEntry, AppliesEntriesAsTheFormatDescribesThem) {
  constexpr std::size_t kEntry = 5;
  for (const EntryCase& c : entryCases()) {
    SCOPED_TRACE(c.name);
    const Bytes patch = test::PatchFileBuilder().entry(kEntry, c.entry).build();
    EXPECT_EQ(test::modelApplyEntry(c.old, patch, kEntry), c.expected);
  }
}

TEST(PlainModelEntry, RefusesWhatLiesOutsideTheFormatInsteadOfGuessing) {
  struct Case {
    const char* name;
    Bytes old;
    Bytes entry;
  };
  const std::vector<Case> cases = {
      {"a change record past its target", bytesOf("abcd"), test::wholeFileEntry(4, {{2, bytesOf("xyz")}})},
      {"an entry type above 3", bytesOf("abcd"), Bytes{4}},
      {"a chunk shorter than its header", Bytes{1, 0, 0, 0, 4, 0, 0, 0},
       test::chunkedEntry(4, {ChunkChange::unchanged()})},
      {"a chunk running past the old contents", Bytes{1, 0, 0, 0, 40, 0, 0, 0},
       test::chunkedEntry(4, {ChunkChange::unchanged()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes patch = test::PatchFileBuilder().entry(1, c.entry).build();
    EXPECT_THROW(test::modelApplyEntry(c.old, patch, 1), std::logic_error);
  }
}

// ---- The comparison ----

TEST(PlainModelComparison, NamesTheFirstSectorThatDiffers) {
  test::TempDir dir;
  Bytes original(3 * kRawSectorSize);
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7);
  test::writeFileBytes(dir.file("original.bin"), original);
  test::ModelRun model;
  model.written[4] = test::ModelSector{{}, kSubmodeEndOfFile};
  model.written[4].userData.fill(0x5A);
  // The original grows by an untouched sector 3 of zeros and the written sector 4.
  Bytes expected = original;
  expected.resize(4 * kRawSectorSize, 0);
  const SectorBytes sector4 = test::expectedSector(model.written[4].userData, 4, kSubmodeEndOfFile);
  expected.insert(expected.end(), sector4.begin(), sector4.end());

  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    std::string_view expectedStart;  // of the description; empty for no difference
  };
  const std::vector<Case> cases = {
      {"the expected bytes", [](Bytes&) {}, ""},
      {"a byte of user data", [](Bytes& b) { b[kRawSectorSize + kUserDataOffset + 5] ^= 1; },
       "sector 1 (not written by the run): user data byte 5"},
      {"the submode of a written sector",
       [](Bytes& b) { b[4 * kRawSectorSize + kSubheaderOffset + 2] = kSubmodeData; },
       "sector 4 (written by the run with submode 0x89): subheader"},
      // Erase, not resize: resize has a growing path, which GCC's sanitizer build warns about.
      {"a result that stops short", [](Bytes& b) { b.erase(b.end() - 1); }, "the result ends at byte"},
      {"a result that runs on", [](Bytes& b) { b.push_back(0); }, "the result is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes result = expected;
    c.change(result);
    test::writeFileBytes(dir.file("result.bin"), result);
    const std::string difference =
        test::differenceFromModel(dir.file("original.bin"), dir.file("result.bin"), model);
    if (c.expectedStart.empty()) {
      EXPECT_EQ(difference, "");
    } else {
      EXPECT_EQ(difference.substr(0, c.expectedStart.size()), c.expectedStart) << difference;
    }
  }
}

// ---- Whole runs ----

// A release with the cases at the edges of the run's rules: empty files, files of whole and
// part sectors, the largest patched file and one byte more, files that grow and shrink, chunked
// files, an executable that comes out short, a README whose stated size is not its length.
constexpr std::size_t kEmptyFile = 1;
constexpr std::size_t kLargestPatched = 4;
constexpr std::size_t kTooLargeToPatch = 5;
constexpr std::size_t kGrowingFile = 6;
constexpr std::size_t kChunkedFile = 7;
constexpr std::size_t kShrinkingFile = 8;
constexpr std::size_t kSectorChunkedFile = 141;
constexpr std::size_t kEmptySecondGroupFile = 161;

std::vector<Bytes> chunksOf(std::uint8_t first) {
  return {test::makeChunk(first, 12, 0x11), test::makeChunk(static_cast<std::uint8_t>(first + 1), 10, 0x22),
          test::makeChunk(static_cast<std::uint8_t>(first + 2), 2012, 0x33),
          test::makeChunk(static_cast<std::uint8_t>(first + 3), 40, 0x44)};
}

test::SyntheticImageOptions edgeReleaseOptions() {
  test::SyntheticImageOptions options;
  options.sizes[kEmptyFile] = 0;
  options.sizes[2] = 4096;
  options.sizes[3] = 4097;
  options.sizes[kLargestPatched] = kMaxPatchedFileSize;
  options.sizes[kTooLargeToPatch] = kMaxPatchedFileSize + 1;
  options.sizes[kGrowingFile] = 3000;
  options.sizes[kChunkedFile] = static_cast<std::int32_t>(test::layOutChunks(4, chunksOf(1)).size());
  options.sizes[kShrinkingFile] = 5000;
  options.sizes[kSectorChunkedFile] = static_cast<std::int32_t>(test::layOutChunks(2048, chunksOf(9)).size());
  options.sizes[kEmptySecondGroupFile] = 0;
  options.contents = [](std::size_t index, std::int32_t size) {
    if (index == kChunkedFile) return test::layOutChunks(4, chunksOf(1));
    if (index == kSectorChunkedFile) return test::layOutChunks(2048, chunksOf(9));
    return test::defaultGameFileContents(index, size);
  };
  return options;
}

void writeEdgePatch(const std::filesystem::path& path) {
  Bytes readme(2049);
  for (std::size_t i = 0; i < readme.size(); ++i)
    readme[i] = static_cast<std::uint8_t>("%PDF readme "[i % 12]);
  const auto sizes = test::SyntheticImageOptions::smallGameFileSizes();
  test::PatchFileBuilder()
      .entry(0,
             test::wholeFileEntry(static_cast<std::int32_t>(kExecutableSize - 3000), {{100, bytesOf("ENG")}}))
      .entry(kLargestPatched + 1, test::wholeFileEntry(kMaxPatchedFileSize, {{0, {0xAB}}, {2975743, {0xCD}}}))
      .entry(kTooLargeToPatch + 1, {7})  // no entry has this type: applying it could only fail
      .entry(kGrowingFile + 1, test::wholeFileEntry(9000, {{8990, {9, 9, 9}}}))
      .entry(kChunkedFile + 1,
             test::chunkedEntry(
                 4, {ChunkChange::unchanged(), ChunkChange::changed(14, {{8, {0x55, 0x66}}, {4, {0xFF}}}),
                     ChunkChange::unchanged(), ChunkChange::changed(8, {})}))
      .entry(kShrinkingFile + 1, test::wholeFileEntry(100, {{0, bytesOf("A shorter scene.")}}))
      .entry(kSectorChunkedFile + 1,
             test::chunkedEntry(2048, {ChunkChange::changed(2100, {{2099, {1}}}), ChunkChange::unchanged(),
                                       ChunkChange::unchanged(), ChunkChange::changed(20, {})}))
      .entry(kEmptySecondGroupFile + 2, test::wholeFileEntry(sizes[162], {{5, bytesOf("hello")}}))
      .readme(77, test::encodeBlock(readme))
      .writeTo(path);
}

// Game files that share sectors, as a release's table may have them: file 4 names file 1's very
// sectors, file 5 starts in the second sector of file 3. Each is patched differently.
constexpr std::size_t kAliasedFile = 1;
constexpr std::size_t kAliasingFile = 4;
constexpr std::size_t kOverlappedFile = 3;  // two sectors
constexpr std::size_t kOverlappingFile = 5;

void writeSharedSectorsPatch(const std::filesystem::path& path, const GameFileTable& table) {
  const auto changed = [&](std::size_t index, std::int32_t growth, std::string_view text) {
    return test::wholeFileEntry(table[index].size + growth, {{1, bytesOf(text)}});
  };
  test::PatchFileBuilder::withOneChange()
      .entry(kAliasedFile + 1, changed(kAliasedFile, 0, "one"))
      .entry(kAliasingFile + 1, changed(kAliasingFile, 10, "four"))
      .entry(kOverlappedFile + 1, changed(kOverlappedFile, -100, "three"))
      .entry(kOverlappingFile + 1, changed(kOverlappingFile, 0, "five"))
      .writeTo(path);
}

// The image and the patch of a release.
struct ReleaseFiles {
  std::filesystem::path image;
  std::filesystem::path patch;
};

ReleaseFiles writeSample(const std::filesystem::path& folder) {
  const test::SampleRelease sample = test::writeSampleRelease(folder / "sample");
  return {sample.image.path, sample.patchPath};
}

ReleaseFiles writeEdges(const std::filesystem::path& folder) {
  const test::SyntheticImage image = test::writeSyntheticImage(folder / "edges.bin", edgeReleaseOptions());
  writeEdgePatch(folder / "edges.qpf");
  return {image.path, folder / "edges.qpf"};
}

ReleaseFiles writeSharedSectors(const std::filesystem::path& folder) {
  const test::SyntheticImage image = test::writeSyntheticImage(folder / "shared.bin");
  GameFileTable table = image.table;
  table[kAliasingFile] = table[kAliasedFile];
  test::rewriteTableEntry(image.path, table, kOverlappingFile, {table[kOverlappedFile].lba + 1, 3000});
  table[kOverlappingFile] = {table[kOverlappedFile].lba + 1, 3000};
  writeSharedSectorsPatch(folder / "shared.qpf", table);
  return {image.path, folder / "shared.qpf"};
}

// Game files whose places in the release cover sectors that the run writes before it reads the
// game files: each reads them as the run has rewritten them.
constexpr std::size_t kOverRootDirectory = 9;   // sectors 20..22
constexpr std::size_t kOverExecutableEnd = 10;  // 910..918: the executable's last 5, 915, 3 cleared
constexpr std::size_t kOverClearedEnd = 11;     // 947..950: 2 cleared, SYSTEM.CNF, file 0's first
constexpr std::size_t kInsideExecutable = 12;   // 3000 bytes from sector 100
constexpr std::size_t kOverReadme = 300;        // 278074..278076, in an image grown to hold them
constexpr std::uint32_t kReadAfterWriteSectors = kReadmeSector + 3;

Bytes readAfterWriteReadme() {
  Bytes readme(kUserDataSize + 1);
  for (std::size_t i = 0; i < readme.size(); ++i)
    readme[i] = static_cast<std::uint8_t>("%PDF notes "[i % 11]);
  return readme;
}

// Where the executable's changes fall: inside file 12, and in the last sectors, which file 10 reads.
constexpr std::uint32_t kExecutableChangeInFile = (100 - kExecutableSector) * kUserDataSize + 10;
constexpr std::uint32_t kExecutableChangeAtEnd = (912 - kExecutableSector) * kUserDataSize + 7;

ReleaseFiles writeReadAfterWrite(const std::filesystem::path& folder) {
  const test::SyntheticImage image = test::writeSyntheticImage(folder / "readback.bin");
  std::filesystem::resize_file(image.path, std::uint64_t{kReadAfterWriteSectors} * kRawSectorSize);
  GameFileTable table = image.table;
  const std::vector<std::pair<std::size_t, GameFileEntry>> places = {
      {kOverRootDirectory, {20, 3 * kUserDataSize}},
      {kOverExecutableEnd, {910, 8 * kUserDataSize + 5}},
      {kOverClearedEnd, {947, 4 * kUserDataSize - 7}},
      {kInsideExecutable, {100, 3000}},
      {kOverReadme, {kReadmeSector - 1, 3 * kUserDataSize}},
  };
  for (const auto& [index, entry] : places) {
    test::rewriteTableEntry(image.path, table, index, entry);
    table[index] = entry;
  }
  test::PatchFileBuilder()
      .entry(0, test::wholeFileEntry(
                    static_cast<std::int32_t>(kExecutableSize),
                    {{kExecutableChangeInFile, bytesOf("EXE")}, {kExecutableChangeAtEnd, bytesOf("END")}}))
      .entry(kOverExecutableEnd + 1,
             test::wholeFileEntry(table[kOverExecutableEnd].size, {{0, bytesOf("ten")}}))
      .entry(kOverClearedEnd + 1, test::wholeFileEntry(table[kOverClearedEnd].size + 1, {{0, bytesOf("11")}}))
      .readme(1, test::encodeBlock(readAfterWriteReadme()))
      .writeTo(folder / "readback.qpf");
  return {image.path, folder / "readback.qpf"};
}

struct Release {
  const char* name;
  ReleaseFiles (*write)(const std::filesystem::path& folder);
};

void PrintTo(const Release& release, std::ostream* out) {
  *out << release.name;
}

class PlainModelRun : public ::testing::TestWithParam<Release> {};

TEST_P(PlainModelRun, TheRunWritesExactlyWhatTheModelSays) {
  test::TempDir dir;
  const ReleaseFiles release = GetParam().write(dir.path());
  const auto patched = dir.file("patched.bin");
  std::filesystem::copy_file(release.image, patched);
  test::RecordingRunView view;
  ASSERT_TRUE(test::runPatch(view, PatchJob{patched, release.patch}).completed()) << view.calls.back();

  const Bytes patch = test::readFileBytes(release.patch);
  const test::ModelRun model = test::modelRun(release.image, patch);
  EXPECT_EQ(test::differenceFromModel(release.image, patched, model), "");

  // README.PDF's directory record in the root directory, byte for byte, with the size the patch states.
  const std::uint32_t readmeSize = getU32le(&patch.at(getU32le(&patch.at(kReadmeOffsetOffset))));
  Bytes record =
      hex("3C 00 3B 3E 04 00 00 04 3E 3B 00 00 00 00 00 00 00 00 07 0C 18 09 36 06 24 00 00 00 01 00 00 01 "
          "0C 52 45 41"
          "44 4D 45 2E 50 44 46 3B 31 00 00 00 00 00 0D 55 58 41 00 00 00 00 00 00");
  putU32le(&record[10], readmeSize);
  putU32be(std::span<std::uint8_t, 4>(&record[14], 4), readmeSize);
  constexpr std::size_t kRecordOffset = 276;
  const auto& root = model.written.at(kRootDirectorySector).userData;
  EXPECT_EQ(Bytes(root.begin() + kRecordOffset, root.begin() + kRecordOffset + record.size()), record);
}

INSTANTIATE_TEST_SUITE_P(PlainModel, PlainModelRun,
                         ::testing::Values(Release{"sample", writeSample}, Release{"edges", writeEdges},
                                           Release{"sharedSectors", writeSharedSectors},
                                           Release{"readsWhatTheRunWrote", writeReadAfterWrite}),
                         [](const ::testing::TestParamInfo<Release>& releaseInfo) {
                           return std::string(releaseInfo.param.name);
                         });

// Game file `index` as the model's run leaves it, found through the table that run wrote.
Bytes fileAsWritten(const test::ModelRun& model, std::size_t index) {
  const auto sectorsFrom = [&](std::uint32_t first, std::size_t count) {
    Bytes bytes;
    for (std::uint32_t sector = first; bytes.size() < count; ++sector) {
      const auto& data = model.written.at(sector).userData;
      bytes.insert(bytes.end(), data.begin(), data.end());
    }
    bytes.resize(count);
    return bytes;
  };
  const Bytes tableBytes = sectorsFrom(kGameFileTableSector, kGameFileTableSize);
  const GameFileTable table(
      std::span<const std::uint8_t, kGameFileTableSize>(tableBytes.data(), kGameFileTableSize));
  return sectorsFrom(table[index].lba, static_cast<std::size_t>(table[index].size));
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Written over the first bytes of `bytes`.
Bytes startingWith(Bytes bytes, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}

// The model on its own, against contents put together by hand: a game file reads the sectors the
// run wrote before it (the README, the root directory, the cleared sectors, the patched
// executable) as written, and every other sector as it was.
TEST(PlainModelRunReads, GameFilesReadWhatTheRunWroteBeforeThem) {
  test::TempDir dir;
  const ReleaseFiles release = writeReadAfterWrite(dir.path());
  const test::ModelRun model = test::modelRun(release.image, test::readFileBytes(release.patch));

  Bytes executable = test::readUserDataAt(release.image, kExecutableSector, kExecutableSize);
  std::copy_n("EXE", 3, executable.begin() + kExecutableChangeInFile);
  std::copy_n("END", 3, executable.begin() + kExecutableChangeAtEnd);
  const auto executableFrom = [&](std::uint32_t sector, std::size_t count) {
    const auto start = executable.begin() + (sector - kExecutableSector) * kUserDataSize;
    return Bytes(start, start + static_cast<std::ptrdiff_t>(count));
  };
  const auto original = [&](std::uint32_t sector, std::size_t count) {
    return test::readUserDataAt(release.image, sector, count);
  };
  const Bytes zeroSector(kUserDataSize, 0);
  const Bytes readme = readAfterWriteReadme();

  struct Case {
    const char* name;
    std::size_t file;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"inside the patched executable", kInsideExecutable, executableFrom(100, 3000)},
      {"the executable's last sectors, an untouched one, cleared ones", kOverExecutableEnd,
       startingWith(joined({executableFrom(910, 5 * kUserDataSize), original(915, kUserDataSize), zeroSector,
                            zeroSector, Bytes(5, 0)}),
                    "ten")},
      {"cleared sectors, SYSTEM.CNF, file 0; grown by a byte", kOverClearedEnd,
       startingWith(joined({zeroSector, zeroSector, original(949, 2 * kUserDataSize - 7), Bytes(1, 0)}),
                    "11")},
      {"README.PDF, after a sector the image holds as a hole", kOverReadme,
       joined({zeroSector, readme, Bytes(kUserDataSize - 1, 0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileAsWritten(model, c.file), c.expected);
  }

  // The rewritten root directory, which lists README.PDF, in place of the old one.
  const Bytes overRoot = fileAsWritten(model, kOverRootDirectory);
  ASSERT_EQ(overRoot.size(), 3 * kUserDataSize);
  EXPECT_EQ(Bytes(overRoot.begin(), overRoot.begin() + 2 * kUserDataSize), original(20, 2 * kUserDataSize));
  const auto& root = model.written.at(kRootDirectorySector).userData;
  EXPECT_TRUE(std::equal(root.begin(), root.end(), overRoot.begin() + 2 * kUserDataSize));
  EXPECT_EQ(std::string(overRoot.begin() + 2 * kUserDataSize + 276 + 33,
                        overRoot.begin() + 2 * kUserDataSize + 276 + 33 + 12),
            "README.PDF;1");
}

}  // namespace
}  // namespace quill
