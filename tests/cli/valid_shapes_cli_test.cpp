// Releases and patches of every shape the format allows, however unusual, run through the real
// program: each image checks as patchable, each patch applies in both modes, the result is byte
// for byte what the plain model of the run says, and it verifies as whole.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/sector_layout.h"
#include "run/disc/disc_layout.h"
#include "run/disc/game_file_table.h"
#include "support/entry_builder.h"
#include "support/hostile_patches.h"
#include "support/huffman_encoder.h"
#include "support/patch_file_builder.h"
#include "support/plain_model.h"
#include "support/run_command.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Result = test::CommandResult;
using test::ChangeRecord;
using test::ChunkChange;
using test::quoted;
using test::runCli;

// Copies the characters as bytes with no terminator, for change-record contents and game file
// contents.
Bytes bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// One sector's user-data size as a signed 32-bit value, to match the signed sizes in the game file
// table and entry sizes.
constexpr std::int32_t kSector = static_cast<std::int32_t>(kUserDataSize);

// A release as a case shapes it: the synthetic image's files, then its table reshaped (files
// that alias or overlap), the image grown where a file must reach further, and the patch made for
// the table as the release holds it.
struct Release {
  test::SyntheticImageOptions options;
  // Defaults to leaving the table exactly as the synthetic image wrote it.
  std::function<void(GameFileTable&)> reshape = [](GameFileTable&) {};
  std::uint32_t sectors = 0;  // the image grown to this many sectors; 0 leaves it as written
  // Built from the table after reshaping, so entries can take sizes and offsets from moved or
  // resized files.
  std::function<test::PatchFileBuilder(const GameFileTable&)> patch;
};

// Gives game file `index` these contents.
void giveContents(test::SyntheticImageOptions& options, std::size_t index, Bytes contents) {
  // The size is set to the contents' length so the synthetic image reserves exactly that many
  // bytes for the file.
  options.sizes[index] = static_cast<std::int32_t>(contents.size());
  // Wraps the previous contents function, so several calls chain. The index given last is checked
  // first, and every other file falls through to the earlier function, finally to the default
  // contents.
  options.contents = [previous = options.contents, index, given = std::move(contents)](
                         std::size_t i, std::int32_t size) { return i == index ? given : previous(i, size); };
}

GameFileTable writeRelease(const Release& release, const fs::path& path) {
  const test::SyntheticImage image = test::writeSyntheticImage(path, release.options);
  GameFileTable table = image.table;
  // Reshaping happens on a copy, after the image is written with its normal layout. Only the table
  // in the image then changes, not the file bytes already laid down.
  release.reshape(table);
  // Puts the reshaped table back into the image file, so the program under test sees the aliases
  // and overlaps the patch was built for.
  test::rewriteTableEntry(path, table, 0, table[0]);
  // The size is counted in raw sectors, not user-data bytes. Growing the file with resize_file
  // fills the new space with zeros.
  if (release.sectors != 0) fs::resize_file(path, std::uint64_t{release.sectors} * kRawSectorSize);
  // Returns the reshaped table, the one every patch must be built against.
  return table;
}

// A whole-file entry that keeps game file `index`'s size and writes `text` at `offset`.
Bytes textAt(const GameFileTable& table, std::size_t index, std::uint32_t offset, std::string_view text) {
  return test::wholeFileEntry(table[index].size, {{offset, bytesOf(text)}});
}

// Game file indexes and patch entry indexes are not the same, so each game file's entry goes
// through patchEntryForGameFile. The executable's entry is written as 0 directly.
std::size_t entryOf(std::size_t file) {
  return patchEntryForGameFile(file);
}

// ---- The shapes ----

struct ShapeCase {
  std::string name;
  // A factory rather than a value, so each test run builds its own Release and closures.
  std::function<Release()> release;
};

// Files in the release that share sectors: a run reads each from its own place.
std::vector<ShapeCase> aliasedReleases() {
  return {
      {"two moved files naming the same sectors",
       [] {
         Release r;
         // Copying entry 1 into 4 makes both names point at the same sectors. The patch then gives
         // file 4 a size 10 bytes larger and different text than file 1.
         r.reshape = [](GameFileTable& table) { table[4] = table[1]; };
         r.patch = [](const GameFileTable& table) {
           return test::PatchFileBuilder()
               .entry(entryOf(1), textAt(table, 1, 1, "one"))
               .entry(entryOf(4), test::wholeFileEntry(table[1].size + 10, {{1, bytesOf("four")}}));
         };
         return r;
       }},
      {"a moved file starting inside another moved file",
       [] {
         Release r;  // file 3 has two sectors; file 5 starts in its second and runs into file 4
         r.reshape = [](GameFileTable& table) { table[5] = {table[3].lba + 1, 3000}; };
         r.patch = [](const GameFileTable& table) {
           return test::PatchFileBuilder()
               .entry(entryOf(3), test::wholeFileEntry(table[3].size - 100, {{1, bytesOf("three")}}))
               .entry(entryOf(4), textAt(table, 4, 0, "four"))
               .entry(entryOf(5), textAt(table, 5, 2999, "5"));
         };
         return r;
       }},
      {"a moved file over a file that stays",
       [] {
         Release r;
         // File 7 moves onto file 143's first sector and runs two sectors past 143's end. File 143
         // itself is left out of the patch.
         r.reshape = [](GameFileTable& table) { table[7] = {table[143].lba, table[143].size + 2 * kSector}; };
         r.patch = [](const GameFileTable& table) {
           return test::PatchFileBuilder().entry(entryOf(7), textAt(table, 7, 10, "seven"));
         };
         return r;
       }},
      {"two files that stay sharing sectors",
       [] {
         Release r;
         // File 150 starts where 149 does and covers half its size. Neither is in the patch, only
         // file 2, so both shared names must come through unchanged.
         r.reshape = [](GameFileTable& table) { table[150] = {table[149].lba, table[149].size / 2}; };
         r.patch = [](const GameFileTable& table) {
           return test::PatchFileBuilder().entry(entryOf(2), textAt(table, 2, 0, "two"));
         };
         return r;
       }},
  };
}

std::vector<ShapeCase> changeRecordShapes() {
  return {
      {"overlapping change records: the later wins",
       [] {
         Release r;
         r.patch = [](const GameFileTable& table) {
           return test::PatchFileBuilder().entry(
               entryOf(20), test::wholeFileEntry(table[20].size, {{0, bytesOf("AAAAAAAA")},
                                                                  {2, bytesOf("BBBB")},
                                                                  {1, bytesOf("C")},
                                                                  {0, bytesOf("DDDDDDDDDDDD")},
                                                                  {5, bytesOf("E")}}));
         };
         return r;
       }},
      {"empty records alone, first and last in a stream",
       [] {
         Release r;
         r.patch = [](const GameFileTable& table) {
           // The file's own size, so the last empty record sits at the end offset, one past its
           // last byte.
           const auto end = static_cast<std::uint32_t>(table[22].size);
           return test::PatchFileBuilder()
               .entry(entryOf(21), test::wholeFileEntry(table[21].size, {{5, {}}}))
               .entry(entryOf(22),
                      test::wholeFileEntry(table[22].size, {{0, {}}, {10, bytesOf("mid")}, {end, {}}}))
               .entry(entryOf(23), test::wholeFileEntry(table[23].size + 4, {{3, {}}, {3, {}}}));
         };
         return r;
       }},
      {"two entries sharing one record",
       [] {
         Release r;  // files 30 and 31 hold the same bytes; 32 and 33 differ, and the record fits both
         // File 31 is given file 30's default contents, so one entry can be right for both. The
         // 64-byte entry needs only the first 64 bytes of files 32 and 33.
         giveContents(r.options, 31, test::defaultGameFileContents(30, r.options.sizes[30]));
         r.patch = [](const GameFileTable& table) {
           // The same entry bytes go to two entries, the record the case name says they share.
           const Bytes sameContents = textAt(table, 30, 3, "same old bytes");
           const Bytes firstBytes = test::wholeFileEntry(64, {{0, bytesOf("the first 64 bytes")}});
           return test::PatchFileBuilder()
               .entry(entryOf(30), sameContents)
               .entry(entryOf(31), sameContents)
               .entry(entryOf(32), firstBytes)
               .entry(entryOf(33), firstBytes);
         };
         return r;
       }},
      {"one byte rewritten 300 times",
       [] {
         Release r;
         r.patch = [](const GameFileTable& table) {
           std::vector<ChangeRecord> records;
           // Offset 7 is written 300 times. The byte cast wraps, so values run 0 to 255 then 0 to
           // 43, and 299 mod 256 = 43 is the last write.
           for (std::size_t i = 0; i < 300; ++i) records.push_back({7, {static_cast<std::uint8_t>(i)}});
           return test::PatchFileBuilder().entry(entryOf(40), test::wholeFileEntry(table[40].size, records));
         };
         return r;
       }},
      {"1-byte files with several records",
       [] {
         Release r;
         // Shrinks files 41 and 42 to one byte each, so offset 0 is the whole file and offset 1 is
         // its end.
         r.options.sizes[41] = 1;
         r.options.sizes[42] = 1;
         r.patch = [](const GameFileTable&) {
           return test::PatchFileBuilder()
               .entry(entryOf(41), test::wholeFileEntry(1, {{0, {'a'}}, {0, {}}, {0, {'b'}}, {1, {}}}))
               .entry(entryOf(42), test::wholeFileEntry(3, {{0, {'x'}}, {2, {'z'}}, {1, {'y'}}, {0, {'w'}}}));
         };
         return r;
       }},
  };
}

std::vector<ShapeCase> executableShapes() {
  // Signed for the entry's new size; the unsigned kEnd below is for record offsets.
  constexpr auto kSize = static_cast<std::int32_t>(kExecutableSize);
  constexpr auto kEnd = static_cast<std::uint32_t>(kExecutableSize);
  // The maker ignores the table, since the executable's entry 0 is sized only from kExecutableSize
  // and the record offsets.
  const auto executablePatch = [](std::int32_t newSize, std::vector<ChangeRecord> records) {
    return [newSize, records](const GameFileTable&) {
      return test::PatchFileBuilder().entry(0, test::wholeFileEntry(newSize, records));
    };
  };
  return {
      {"the executable longer than its place: its tail dropped",
       [=] {
         Release r;
         // One record lies inside, one starts 3 bytes before kEnd and crosses it, and one lies
         // wholly past it. By the case name only bytes before kEnd survive.
         r.patch = executablePatch(kSize + 5000, {{100, bytesOf("inside")},
                                                  {kEnd - 3, bytesOf("across the end")},
                                                  {kEnd + 100, bytesOf("past the end")}});
         return r;
       }},
      {"the executable exactly its size",
       [=] {
         Release r;
         // Records touch the first byte and exactly the last four, kEnd - 4 through kEnd - 1.
         r.patch = executablePatch(kSize, {{0, bytesOf("first")}, {kEnd - 4, bytesOf("last")}});
         return r;
       }},
      {"the executable shorter than its place: zeros after it",
       [=] {
         Release r;
         // The new size is three sectors and 5 bytes short of the place. By the case name the
         // bytes after the new end come out as zeros.
         r.patch = executablePatch(kSize - 3 * kSector - 5, {{200, bytesOf("shorter")}});
         return r;
       }},
  };
}

std::vector<ShapeCase> chunkedShapes() {
  return {
      {"Chunked4: a chunk's records overlap",
       [] {
         Release r;
         giveContents(r.options, 50,
                      test::layOutChunks(4, {test::makeChunk(1, 40, 0x11), test::makeChunk(2, 24, 0x22),
                                             test::makeChunk(3, 2020, 0x33)}));
         r.patch = [](const GameFileTable&) {
           // In the first changed chunk "abcdefgh" fills 8..15, "XYZ" replaces 12..14 and "-"
           // replaces byte 10, giving "ab-dXYZh". Later, "tail" fills 40..43 and an empty record
           // sits at 42 in a chunk of new size 48. In the third chunk "two" overwrites "one" at 9.
           return test::PatchFileBuilder().entry(
               entryOf(50), test::chunkedEntry(
                                4, {ChunkChange::changed(48, {{8, bytesOf("abcdefgh")},
                                                              {12, bytesOf("XYZ")},
                                                              {10, bytesOf("-")},
                                                              {40, bytesOf("tail")},
                                                              {42, {}}}),
                                    ChunkChange::unchanged(),
                                    ChunkChange::changed(2020, {{9, bytesOf("one")}, {9, bytesOf("two")}})}));
         };
         return r;
       }},
      {"Chunked2048: a chunk's records overlap",
       [] {
         Release r;
         giveContents(
             r.options, 51,
             test::layOutChunks(2048, {test::makeChunk(3, 100, 0x33), test::makeChunk(4, 3000, 0x44)}));
         r.patch = [](const GameFileTable&) {
           // The first chunk is kept. In the second chunk, of new size 3100, "hello world" fills
           // 2000..2010, then "W" at 2005 and "-" at 2004 give "hell-Wworld". "grown" fills
           // 3090..3094, inside the new size.
           return test::PatchFileBuilder().entry(
               entryOf(51),
               test::chunkedEntry(2048, {ChunkChange::unchanged(),
                                         ChunkChange::changed(3100, {{2000, bytesOf("hello world")},
                                                                     {2005, bytesOf("W")},
                                                                     {2004, bytesOf("-")},
                                                                     {3090, bytesOf("grown")}})}));
         };
         return r;
       }},
  };
}

std::vector<ShapeCase> repeatedSymbolShapes() {
  return {
      {"1 MiB of symbol 0 in one leaf: empty records",
       [] {
         Release r;
         r.options.sizes[60] = 70'000;  // room for 1 MiB of records at 16 bytes a byte
         r.patch = [](const GameFileTable& table) {
           return test::PatchFileBuilder()
               .entry(entryOf(60), test::wholeFileEntryWithBlock(table[60].size, test::oneLeafBlock(1 << 20)))
               .entry(entryOf(61), textAt(table, 61, 0, "beside it"));
         };
         return r;
       }},
      {"a first count of 0: symbol 0 repeated, the file grown",
       [] {
         Release r;
         r.patch = [](const GameFileTable& table) {
           return test::PatchFileBuilder().entry(
               entryOf(62), test::wholeFileEntryWithBlock(table[62].size + 10,
                                                          test::rawBlock(8 * 1000, {{0, 0}, {5, 'x'}})));
         };
         return r;
       }},
  };
}

// Files whose places in the release cover sectors the run writes before it reads the game files:
// the run reads them as it has rewritten them.
std::vector<ShapeCase> readAfterWriteShapes() {
  constexpr std::uint32_t kExecutableEnd = static_cast<std::uint32_t>(kExecutableSize);
  // Turns a sector and a byte in it into an offset within the executable, counting user-data bytes
  // from kExecutableSector. For example, kExecutableSector + 2 and byte 7 give 2 * kSector + 7.
  const auto inExecutable = [](std::uint32_t sector, std::uint32_t byte) {
    return (sector - kExecutableSector) * static_cast<std::uint32_t>(kSector) + byte;
  };
  return {
      {"a moved file over part of the cleared sectors 916..948",
       [] {
         Release r;  // sectors 930..954: cleared ones, SYSTEM.CNF, file 0's first
         // 25 sectors less 7 bytes, so the last sector is only partly used. "eleven" at 3 *
         // kSector lands at the start of the fourth sector, 933.
         r.reshape = [](GameFileTable& table) { table[11] = {930, 25 * kSector - 7}; };
         r.patch = [](const GameFileTable& table) {
           return test::PatchFileBuilder().entry(entryOf(11), textAt(table, 11, 3 * kSector, "eleven"));
         };
         return r;
       }},
      {"moved files over the executable's sectors 28..914",
       [=] {
         Release r;  // 3000 bytes from sector 100; sectors 910..918, into the cleared ones
         r.reshape = [](GameFileTable& table) {
           table[12] = {100, 3000};
           table[10] = {910, 8 * kSector + 5};
         };
         r.patch = [=](const GameFileTable& table) {
           // Entry 0 keeps the executable's size but writes into sectors 100 and 912, the same
           // sectors files 12 and 10 now name. Those two files are therefore read after the
           // executable is rewritten.
           return test::PatchFileBuilder()
               .entry(0, test::wholeFileEntry(static_cast<std::int32_t>(kExecutableEnd),
                                              {{inExecutable(100, 10), bytesOf("EXE")},
                                               {inExecutable(912, 7), bytesOf("END")}}))
               .entry(entryOf(10), textAt(table, 10, 0, "ten"))
               .entry(entryOf(12), test::wholeFileEntry(table[12].size + 1, {{3000, bytesOf("!")}}));
         };
         return r;
       }},
      {"a moved file over the root directory and the file table",
       [] {
         Release r;  // sectors 20..24
         // Five whole sectors starting at sector 20.
         r.reshape = [](GameFileTable& table) { table[9] = {20, 5 * kSector}; };
         r.patch = [](const GameFileTable& table) {
           return test::PatchFileBuilder().entry(entryOf(9), textAt(table, 9, 0, "nine"));
         };
         return r;
       }},
      {"a moved file over README.PDF's sectors, in an image grown to hold it",
       [] {
         Release r;  // sectors 278074..278076
         r.reshape = [](GameFileTable& table) { table[300] = {kReadmeSector - 1, 3 * kSector}; };
         // The image then holds sectors 0 through kReadmeSector + 2, so all three of file 300's
         // sectors, from kReadmeSector - 1, exist.
         r.sectors = kReadmeSector + 3;
         r.patch = [](const GameFileTable& table) {
           // One byte longer than a sector, so the readme needs a second sector. It is filled with
           // the 11-character text repeated.
           Bytes readme(kUserDataSize + 1);
           for (std::size_t i = 0; i < readme.size(); ++i)
             readme[i] = static_cast<std::uint8_t>("%PDF notes "[i % 11]);
           return test::PatchFileBuilder()
               .readme(static_cast<std::uint32_t>(readme.size()), test::encodeBlock(readme))
               .entry(entryOf(300), textAt(table, 300, 2 * kSector + 1, "after"));
         };
         return r;
       }},
  };
}

std::vector<ShapeCase> allShapes() {
  std::vector<ShapeCase> all;
  // Groups are appended in this order, and so are their shapes, so a shape's index in the suite
  // follows this list.
  for (auto group : {aliasedReleases, changeRecordShapes, executableShapes, chunkedShapes,
                     repeatedSymbolShapes, readAfterWriteShapes}) {
    for (ShapeCase& shape : group()) all.push_back(std::move(shape));
  }
  return all;
}

// A test of its own for each shape, so that they run side by side.
class ValidShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ValidShape, IsCheckedAppliedInBothModesAndVerifiedAsTheModelSays) {
  {
    const ShapeCase& shape = GetParam();
    SCOPED_TRACE(shape.name);
    test::TempDir dir;
    const Release release = shape.release();
    const fs::path original = dir.file("original.bin");
    const GameFileTable table = writeRelease(release, original);
    // The patch is built against the reshaped table that the image now holds.
    const Bytes patch = release.patch(table).build();
    test::writeFileBytes(dir.file("patch.qpf"), patch);

    const Result check = runCli("check " + quoted(original));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("it can be patched"), std::string::npos) << check.output;
    // The model is computed once from the untouched original and serves as the expected result for
    // both modes.
    const test::ModelRun model = test::modelRun(original, patch);

    for (const std::string command : {"apply", "apply --in-place"}) {
      SCOPED_TRACE(command);
      const fs::path image = dir.file("image.bin");
      // Each mode starts from a freshly written release, so the in-place run never starts from the
      // first mode's output.
      writeRelease(release, image);
      const Result apply = runCli(command + " " + quoted(image) + " " + quoted(dir.file("patch.qpf")));
      EXPECT_EQ(apply.exitCode, 0) << apply.output;
      EXPECT_NE(apply.output.find("Operation complete."), std::string::npos) << apply.output;
      // An empty string means the patched image matches the model byte for byte.
      EXPECT_EQ(test::differenceFromModel(original, image, model), "");
      // Both modes give the model's bytes, so one image verified stands for both.
      if (command == "apply") {
        const Result verify = runCli("verify " + quoted(image));
        EXPECT_EQ(verify.exitCode, 0) << verify.output;
      }
      fs::remove(image);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ValidShapes, ValidShape, ::testing::ValuesIn(allShapes()),
                         [](const ::testing::TestParamInfo<ShapeCase>& shape) {
                           std::string name;
                           for (const char c : shape.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name + std::to_string(shape.index);
                         });

// A translator's round on a release whose files alias: extract, change one of the two names of
// the same sectors, make the patch, apply it.
TEST(ValidShapes, AnAliasedReleaseIsExtractedAndItsTranslationApplies) {
  test::TempDir dir;
  Release release;
  // Combines the first two aliasing shapes: file 4 names file 1's sectors, and file 5 starts in
  // file 3's second sector.
  release.reshape = [](GameFileTable& table) {
    table[4] = table[1];
    table[5] = {table[3].lba + 1, 3000};
  };
  const fs::path original = dir.file("original.bin");
  writeRelease(release, original);

  const Result extract = runCli("extract " + quoted(original) + " " + quoted(dir.file("original")));
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  // Both names of the same sectors must extract to identical bytes.
  ASSERT_EQ(test::readFileBytes(dir.file("original") / "0004.bin"),
            test::readFileBytes(dir.file("original") / "0001.bin"));
  fs::copy(dir.file("original"), dir.file("translated"));
  Bytes translated = test::readFileBytes(dir.file("translated") / "0004.bin");
  const Bytes line = bytesOf("A translated line.");
  // Writes 18 bytes from offset 5 into 0004.bin only, while 0001.bin stays as extracted. The patch
  // therefore needs different contents for two names over the same sectors.
  std::copy(line.begin(), line.end(), translated.begin() + 5);
  test::writeFileBytes(dir.file("translated") / "0004.bin", translated);
  test::writeFileBytes(dir.file("README.PDF"), bytesOf("%PDF-1.4 notes"));

  const Result made =
      runCli("make-patch " + quoted(dir.file("original")) + " " + quoted(dir.file("translated")) + " -o " +
             quoted(dir.file("t.qpf")) + " --readme " + quoted(dir.file("README.PDF")) + " --version 1.0");
  ASSERT_EQ(made.exitCode, 0) << made.output;

  const fs::path image = dir.file("image.bin");
  writeRelease(release, image);
  const Result apply = runCli("apply " + quoted(image) + " " + quoted(dir.file("t.qpf")));
  EXPECT_EQ(apply.exitCode, 0) << apply.output;
  // The model is built from the patch make-patch actually wrote, not from a builder.
  EXPECT_EQ(test::differenceFromModel(original, image,
                                      test::modelRun(original, test::readFileBytes(dir.file("t.qpf")))),
            "");
}

}  // namespace
}  // namespace quill
