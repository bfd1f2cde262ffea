// Writes the seed corpora of the fuzzers, one folder each, from the test-side encoder and builders:
// valid blocks, entries and whole patches, and a few damaged ones, for mutations to start from.
//   make_seeds <output folder>

#include <algorithm>
#include <cstdio>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_image.h"
#include "fuzz_inputs.h"
#include "run/checks/release_checks.h"
#include "support/entry_builder.h"
#include "support/hostile_patches.h"
#include "support/huffman_encoder.h"
#include "support/patch_file_builder.h"
#include "support/temp_dir.h"
#include "support/translation_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace quill;
using test::ChangeRecord;
using test::ChunkChange;
using Bytes = std::vector<std::uint8_t>;

// Owns one fuzzer's seed folder under the output root. Construction wipes and recreates the
// folder, so seeds from an earlier run never linger. Each add prefixes a three-digit running
// number, so names may repeat and the files list in the order they were added.
class SeedFolder {
 public:
  SeedFolder(const fs::path& root, const std::string& fuzzer) : path_(root / fuzzer) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  void add(const std::string& name, const Bytes& bytes) {
    // Room for the three digits, the dash and the terminator; for example, the sixth seed added
    // gets "005-".
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%03zu-", count_++);
    test::writeFileBytes(path_ / (prefix + name), bytes);
  }
  std::size_t count() const { return count_; }

 private:
  fs::path path_;
  std::size_t count_ = 0;
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A linear congruential generator that wraps modulo 2^32 and keeps each state's top byte. The same
// count and seed always give the same bytes, so rerunning rebuilds an identical corpus.
Bytes pseudoRandom(std::size_t count, std::uint32_t seed) {
  Bytes bytes(count);
  for (auto& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

// Skewed bytes: a few values often, most rarely, so the tree has long and short code words.
Bytes skewed(std::size_t count) {
  Bytes bytes(count);
  // Every seventh byte (i = 0, 7, 14, ...) is i mod 251 and so ranges widely, while the rest are
  // only 0, 1 or 2; for example, i = 7 gives 7 and i = 8 gives 2.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i % 7 == 0 ? i % 251 : i % 3);
  return bytes;
}

void decodeBlockSeeds(SeedFolder& seeds) {
  Bytes allValues(256);
  for (std::size_t i = 0; i < 256; ++i) allValues[i] = static_cast<std::uint8_t>(i);
  const std::vector<std::pair<std::string, Bytes>> data = {
      {"empty", {}},          {"one-byte", {'x'}},           {"one-symbol", Bytes(300, 'a')},
      {"text", text("abracadabra, a compressed README of a translation patch")},
      {"all-values", allValues}, {"random", pseudoRandom(3000, 7)}, {"skewed", skewed(2500)}};
  // Each datum goes in twice: at offset 0, and behind five filler bytes. The decoder is thus
  // seeded with a block at the start of its data and one further in.
  for (const auto& [name, bytes] : data) {
    const Bytes block = test::encodeBlock(bytes);
    seeds.add(name, fuzz::blockInput(0, block));
    seeds.add(name + "-at-5", fuzz::blockInput(5, block));
  }
  // Crafted trees: the deepest one, every symbol, and entries whose counts stop at a zero.
  const auto deep = test::fibonacciLeaves(30);
  Bytes deepData;
  // Sixty bytes cycling through 0..29, each symbol twice, so every one of the 30 leaves is used.
  for (std::size_t i = 0; i < 60; ++i) deepData.push_back(static_cast<std::uint8_t>(i % 30));
  seeds.add("deep-tree", fuzz::blockInput(0, test::encodeWithLeaves(deepData, deep)));
  seeds.add("all-symbol-tree", fuzz::blockInput(3, test::encodeWithLeaves(allValues, test::allSymbolLeaves())));
  const std::vector<test::LeafEntry> stopsAtZero = {{5, 'a'}, {3, 'b'}, {0, 'c'}, {1, 'd'}};
  seeds.add("zero-count", fuzz::blockInput(0, test::encodeWithLeaves(text("abba"), stopsAtZero)));
  // The first two counts alone sum to 0xFFFFFFFE, past 0x7FFFFFFF, the largest signed 32-bit
  // value.
  const std::vector<test::LeafEntry> wrapping = {{0x7FFFFFFF, 'a'}, {0x7FFFFFFF, 'b'}, {1, 'c'}};
  seeds.add("wrapping-counts", fuzz::blockInput(0, test::encodeWithLeaves(text("abcabc"), wrapping)));
  // Damaged: a stream cut short, a negative length, no leaf table.
  Bytes cut = test::encodeBlock(pseudoRandom(500, 9));
  cut.resize(cut.size() / 2);
  seeds.add("cut-stream", fuzz::blockInput(0, cut));
  seeds.add("negative-length", fuzz::blockInput(0, test::rawBlock(-1, {{1, 'a'}, {1, 'b'}}, Bytes{0x55})));
  seeds.add("no-leaf-table", fuzz::blockInput(0, Bytes{10, 0, 0, 0, 9}));
  // The worst shapes: a few bytes stating 256 MiB, and a tree 255 levels deep.
  seeds.add("one-leaf-256MiB", fuzz::blockInput(0, test::oneLeafBlock(256 * 1024 * 1024)));
  // Offset 1 places this block behind a single filler byte.
  seeds.add("deepest-tree", fuzz::blockInput(1, test::deepestTreeBlock(64)));
}

void patchEntrySeeds(SeedFolder& seeds) {
  // One 600-byte old file shared by the whole-file seeds. Each seed's first argument (600, 1000,
  // 100, 0, or -1 for unchanged) matches its name's same size, growth, shrinking or emptying.
  const Bytes old = pseudoRandom(600, 3);
  seeds.add("no-change", fuzz::entryInput(old, test::noChangeEntry()));
  seeds.add("unchanged", fuzz::entryInput(old, test::wholeFileEntry(-1, {})));
  seeds.add("same-size", fuzz::entryInput(old, test::wholeFileEntry(600, {{0, {1, 2, 3}}, {590, Bytes(10, 9)}})));
  seeds.add("grows", fuzz::entryInput(old, test::wholeFileEntry(1000, {{990, Bytes(10, 7)}})));
  seeds.add("shrinks", fuzz::entryInput(old, test::wholeFileEntry(100, {{50, text("hello")}})));
  seeds.add("becomes-empty", fuzz::entryInput(old, test::wholeFileEntry(0, {})));
  // Empty old contents, so the 64 skewed bytes form the whole new file.
  seeds.add("from-nothing", fuzz::entryInput({}, test::wholeFileEntry(64, {{0, skewed(64)}})));
  seeds.add("damaged-block",
            fuzz::entryInput(old, test::wholeFileEntryWithBlock(600, test::rawBlock(20, {{1, 0}, {1, 1}}, Bytes{0xFF}))));

  // The two chunked files of the first group, one per alignment. Their contents are laid out as
  // the image holds them, so the chunked entries meet matching old contents.
  for (std::size_t file : {fuzz::kChunked4File, fuzz::kChunked2048File}) {
    const std::size_t alignment = fuzz::fuzzImageAlignment(file);
    const auto chunks = fuzz::fuzzImageChunks(file);
    const Bytes contents = test::layOutChunks(alignment, chunks);
    const std::string tag = "chunked" + std::to_string(alignment);
    // One unchanged record per chunk, so the entry lists exactly as many chunks as the contents
    // hold.
    std::vector<ChunkChange> none(chunks.size(), ChunkChange::unchanged());
    seeds.add(tag + "-unchanged", fuzz::entryInput(contents, test::chunkedEntry(alignment, none)));
    std::vector<ChunkChange> changes = none;
    // The first chunk becomes 40 bytes with 32 bytes written at offset 8; the second becomes 8
    // bytes with no records.
    changes[0] = ChunkChange::changed(40, {{8, Bytes(32, 0xC3)}});
    changes[1] = ChunkChange::changed(8, {});
    seeds.add(tag + "-changed", fuzz::entryInput(contents, test::chunkedEntry(alignment, changes)));
    // changes still holds the two edits above. This seed adds a 2100-byte last chunk with a record
    // at 2000, so its data runs past 2048 bytes.
    changes.back() = ChunkChange::changed(2100, {{0, {0x42}}, {2000, Bytes(100, 1)}});
    seeds.add(tag + "-crosses-a-sector", fuzz::entryInput(contents, test::chunkedEntry(alignment, changes)));
  }
  // A chunked entry listing no chunks, against 16 zero bytes.
  seeds.add("chunked-no-chunks", fuzz::entryInput(Bytes(16, 0), test::chunkedEntry(4, {})));
  // The worst shapes: change records far longer than the target can need, and the deepest tree.
  seeds.add("one-leaf-flood", fuzz::entryInput(old, test::wholeFileEntryWithBlock(600, test::oneLeafBlock(1 << 28))));
  seeds.add("deepest-tree", fuzz::entryInput(old, test::wholeFileEntryWithBlock(600, test::deepestTreeBlock(64))));
}

std::int32_t sizeOf(const test::SyntheticImageOptions& options, std::size_t file) { return options.sizes[file]; }

void patchRunSeeds(SeedFolder& seeds) {
  const test::SyntheticImageOptions options = fuzz::fuzzImageOptions();
  seeds.add("readme-only", test::PatchFileBuilder().build());

  // Game file k takes entry k + 1, since entry 0 is the executable's; file 200, for example, takes
  // entry 201.
  const auto entryFor = [](std::size_t file) { return file + 1; };
  test::PatchFileBuilder full;
  // One patch covers the executable plus four first-group files: kept at size with one byte
  // changed, grown by 3000 bytes, emptied, and left unchanged (-1). It also halves a second-group
  // file and adds a 3000-byte README.
  full.version(u"2.1")
      .changelog(u"Menus and dialogue translated.")
      .entry(0, test::wholeFileEntry(static_cast<std::int32_t>(kExecutableSize), {{100, text("ENG")}}))
      .entry(entryFor(1), test::wholeFileEntry(sizeOf(options, 1), {{0, {0xAB}}}))
      .entry(entryFor(2), test::wholeFileEntry(sizeOf(options, 2) + 3000, {{10, text("grown")}}))
      .entry(entryFor(3), test::wholeFileEntry(0, {}))
      .entry(entryFor(4), test::wholeFileEntry(-1, {}))
      .entry(entryFor(200), test::wholeFileEntry(sizeOf(options, 200) / 2, {{0, text("second group")}}))
      .readme(3000, test::encodeBlock(skewed(3000)));
  // All three chunked files, one of them in the second group. Each first chunk becomes 24 bytes
  // and each last chunk 2060, past one 2048-byte unit.
  for (std::size_t file : {fuzz::kChunked4File, fuzz::kChunked2048File, fuzz::kSecondChunked4File}) {
    const auto chunks = fuzz::fuzzImageChunks(file);
    std::vector<ChunkChange> changes(chunks.size(), ChunkChange::unchanged());
    changes[0] = ChunkChange::changed(24, {{8, text("translated")}});
    changes.back() = ChunkChange::changed(2060, {{2000, Bytes(60, 0x21)}});
    full.entry(entryFor(file), test::chunkedEntry(fuzz::fuzzImageAlignment(file), changes));
  }
  seeds.add("full", full.build());
  // A second layout of the same entries with the README placed first.
  seeds.add("full-readme-first", full.readmeFirst().build());

  test::PatchFileBuilder executableOnly;
  executableOnly.entry(0, test::wholeFileEntry(1000, {{0, text("short")}}));
  seeds.add("short-executable", executableOnly.build());

  // Damaged at the edges the run checks before its first write.
  Bytes cut = full.readmeFirst(false).build();
  // Dropping the final 7 bytes leaves a patch shorter than its own layout states.
  cut.resize(cut.size() - 7);
  seeds.add("cut-readme", cut);
  test::PatchFileBuilder badEntry;
  // A lone type byte 9, outside the types 0 to 3 that patch_entry_fuzzer tells apart.
  badEntry.entry(entryFor(20), {9});
  seeds.add("unknown-entry-type", badEntry.build());
  // Every entry one crafted whole-file entry: 256 MiB of empty records, and the deepest tree.
  const auto executable = static_cast<std::int32_t>(kExecutableSize);
  seeds.add("every-entry-one-leaf-flood", test::everyEntryPatch(executable, test::oneLeafBlock(1 << 28)));
  seeds.add("every-entry-deepest-tree", test::everyEntryPatch(executable, test::deepestTreeBlock(256)));
}

// Original and translated files of every kind a translation brings, small enough to mutate fast.
void makePatchSeeds(SeedFolder& seeds) {
  // The fixed seed 16 makes the cases identical on every run. Each translation case is made at 200
  // and at 3000 bytes.
  std::mt19937 random(16);
  for (std::size_t size : {200u, 3000u}) {
    for (const test::TranslationCase& c : test::translationCases(random, size)) {
      std::string name = c.kind + "-" + std::to_string(size);
      // Spaces in a case's kind become dashes; for example, kind "a b" at size 200 gives
      // "a-b-200".
      std::replace(name.begin(), name.end(), ' ', '-');
      // The original goes in as old contents and the translation as the part after them, which
      // make_patch_fuzzer takes as new contents.
      seeds.add(name, fuzz::entryInput(c.original, c.translated));
    }
  }
}

// Sheets as disc tools write them: one data track, audio beside it, and the ones refused.
void cueSheetSeeds(SeedFolder& seeds) {
  seeds.add("one-track.cue", text("FILE \"Tarnveil.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
  // The same layout with CRLF line endings, a REM line, and an audio track in its own file with an
  // INDEX 00.
  seeds.add("with-audio.cue",
            text("REM GENRE Game\r\nFILE \"Track 1.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"
                 "    INDEX 01 00:00:00\r\nFILE \"Track 2.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n"
                 "    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n"));
  // An unquoted file name, unpadded track and index numbers, and a PREGAP line, with both tracks
  // in one file.
  seeds.add("one-file-audio.cue", text("FILE game.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 00:00:00\n"
                                       "TRACK 2 AUDIO\nPREGAP 00:02:00\nINDEX 1 40:11:20\n"));
  seeds.add("mode1.cue", text("FILE \"game.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"));
  // Two data tracks in one file.
  seeds.add("two-data.cue", text("FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                 "TRACK 02 MODE2/2352\nINDEX 01 20:00:00\n"));
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is required; otherwise the program exits with status
  // 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  // Each SeedFolder empties its own subfolder when constructed, so only that fuzzer's seeds are
  // replaced.
  SeedFolder decode(root, "decode_block_fuzzer");
  decodeBlockSeeds(decode);
  SeedFolder entry(root, "patch_entry_fuzzer");
  patchEntrySeeds(entry);
  SeedFolder run(root, "patch_run_fuzzer");
  patchRunSeeds(run);
  SeedFolder makePatch(root, "make_patch_fuzzer");
  makePatchSeeds(makePatch);
  SeedFolder cue(root, "cue_sheet_fuzzer");
  cueSheetSeeds(cue);
  std::printf("seeds: %zu decode_block, %zu patch_entry, %zu patch_run, %zu make_patch, %zu cue_sheet\n",
              decode.count(), entry.count(), run.count(), makePatch.count(), cue.count());
  return 0;
}
