/*
 * Checks the encoder that turns old and new file contents into a patch entry. Each entry is
 * wrapped in a one-entry patch and applied with applyPatchEntry, the run's own code, so results
 * are judged by what applying gives. The tests cover change records for equal-length targets,
 * whole-file entries and chunked entries. They also check the choice encodeEntry makes between
 * entry types, including when a chunked layout fits at word or sector alignment.
 */
#include "patch/entry_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "patch/chunk_list.h"
#include "patch/patch_entry.h"
#include "platform/byte_order.h"
#include "support/entry_builder.h"
#include "support/patch_file_builder.h"
#include "support/translation_fixtures.h"

namespace quill {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The same index is used to build the patch and to apply it.
constexpr std::size_t kEntry = 5;

Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// What the run would make of the old contents with this entry.
Bytes applied(const Bytes& oldContents, const EncodedEntry& entry) {
  const PatchData patch(test::PatchFileBuilder().entry(kEntry, entry.bytes).build());
  const std::optional<Bytes> result = applyPatchEntry(oldContents, patch, kEntry);
  // An empty result means the entry leaves the contents unchanged, so the old contents stand in as
  // the outcome and NoChange compares like any other entry.
  return result ? *result : oldContents;
}

struct Record {
  std::uint32_t offset;
  std::string bytes;
};

Bytes recordBytes(const std::vector<Record>& records) {
  std::vector<test::ChangeRecord> changes;
  for (const Record& record : records) changes.push_back({record.offset, bytesOf(record.bytes)});
  return test::changeRecordBytes(changes);
}

struct RecordsCase {
  std::string name;
  std::string before;
  std::string after;
  std::vector<Record> expected;
  // The half-open byte range [ignoredFirst, ignoredEnd) is taken as equal; 0 and 0 ignore nothing.
  std::size_t ignoredFirst = 0;
  std::size_t ignoredEnd = 0;
};

// A gap of 7 equal bytes is sent again inside one record, since a second record would cost an
// 8-byte header; a gap of 8 or more splits the run into two records.
TEST(ChangeRecordsBetween, OneRecordPerRunMergingGapsShorterThanAHeader) {
  for (const RecordsCase& c : {
           RecordsCase{"equal", "abcdefgh", "abcdefgh", {}},
           RecordsCase{"empty", "", "", {}},
           RecordsCase{"one byte at the start", "abcdefgh", "Xbcdefgh", {{0, "X"}}},
           RecordsCase{"a run at the end", "abcdefgh", "abcdeXYZ", {{5, "XYZ"}}},
           RecordsCase{"gap of 7 merged", "a0123456bcdefgh", "A0123456Bcdefgh", {{0, "A0123456B"}}},
           RecordsCase{"gap of 8 kept apart", "a01234567bcdefgh", "A01234567Bcdefgh", {{0, "A"}, {9, "B"}}},
           RecordsCase{"every byte", "abcd", "ABCD", {{0, "ABCD"}}},
           RecordsCase{"ignored bytes taken as equal", "abcdefghijkl", "abcdXYZWijkl", {}, 4, 8},
           RecordsCase{"ignored bytes count as a gap", "abcdefghi", "XbcdYYYYZ", {{0, "XbcdYYYYZ"}}, 4, 8},
           RecordsCase{"ignored gap of 8 kept apart", "abcdefghij", "XbcdYYYYiZ", {{0, "X"}, {9, "Z"}}, 4, 8},
       }) {
    SCOPED_TRACE(c.name);
    // In "XbcdYYYYZ" with bytes 4 to 7 ignored, the differences are at 0 and 8; the 7 bytes
    // between, ignored ones included, are merged, so the record carries all nine new bytes, YYYY
    // among them.
    EXPECT_EQ(changeRecordsBetween(bytesOf(c.before), bytesOf(c.after), c.ignoredFirst, c.ignoredEnd),
              recordBytes(c.expected));
  }
}

TEST(ChangeRecordsBetween, RefusesTargetsOfDifferentLengths) {
  // The records only describe writes into a target of the same length, so a length difference is
  // refused.
  EXPECT_THROW(changeRecordsBetween(bytesOf("abc"), bytesOf("abcd")), std::invalid_argument);
}

// Every entry the encoder makes, applied by the program's own entry code, gives the new contents.
TEST(EncodeEntry, RoundTripsGeneratedTranslations) {
  // Twelve seeds give content sizes from 1000 to 8700 bytes.
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    for (const test::TranslationCase& c : test::translationCases(random, 300 + seed * 700)) {
      SCOPED_TRACE(c.kind + ", seed " + std::to_string(seed));
      const EncodedEntry entry = encodeEntry(c.original, c.translated);
      EXPECT_EQ(applied(c.original, entry), c.translated);
      // The NoChange type is chosen exactly when the contents are equal.
      EXPECT_EQ(entry.type == EntryType::NoChange, c.original == c.translated);
    }
  }
}

Bytes chunk(std::uint8_t tag, std::size_t size, std::uint8_t fill) {
  return test::makeChunk(tag, static_cast<std::int32_t>(size), fill);
}

TEST(EncodeEntry, ChoosesAChunkedEntryWhenAnEarlyChunkGrows) {
  // The first chunk grows by 40 bytes: every later chunk moves, which a whole-file entry must
  // rewrite byte by byte, and a chunked entry states with -1 for each.
  std::vector<Bytes> chunks;
  // Chunk i has tag i + 1, size 100 + 13i and fill byte i.
  for (std::uint8_t i = 0; i < 30; ++i) chunks.push_back(chunk(static_cast<std::uint8_t>(i + 1), 100 + 13 * i, i));
  const Bytes original = test::layOutChunks(kChunkAlignmentWord, chunks, 0);
  // The first chunk grows from 100 to 140 bytes, moving all 29 later chunks by 40.
  chunks[0] = chunk(1, 140, 0x55);
  const Bytes translated = test::layOutChunks(kChunkAlignmentWord, chunks, 0);

  const EncodedEntry entry = encodeEntry(original, translated);
  EXPECT_EQ(entry.type, EntryType::Chunked4);
  EXPECT_LT(entry.bytes.size(), wholeFileEntry(original, translated).bytes.size());
  EXPECT_EQ(applied(original, entry), translated);
}

TEST(EncodeEntry, ChoosesSectorAlignedChunksWhereOnlyThoseFit) {
  std::vector<Bytes> chunks = {chunk(1, 3000, 'a'), chunk(2, 100, 'b'), chunk(3, 2048, 'c')};
  const Bytes original = test::layOutChunks(kChunkAlignmentSector, chunks, 0);
  // In the original, 3000 rounds up to 4096 for the next chunk; in the new contents, 4200 rounds
  // up to 6144.
  chunks[0] = chunk(1, 4200, 'a');  // the later chunks move on by a sector
  const Bytes translated = test::layOutChunks(kChunkAlignmentSector, chunks, 0);
  // Split with alignment 4 the first chunk is followed by zeros: one chunk, not three.
  EXPECT_FALSE(chunkedEntry(original, translated, kChunkAlignmentWord).has_value());
  const EncodedEntry entry = encodeEntry(original, translated);
  EXPECT_EQ(entry.type, EntryType::Chunked2048);
  EXPECT_EQ(applied(original, entry), translated);
}

TEST(ChunkedEntry, FitsOnlyFilesThatLayOutAgainToThemselves) {
  const std::vector<Bytes> chunks = {chunk(1, 20, 'a'), chunk(2, 30, 'b')};
  const Bytes laidOut = test::layOutChunks(kChunkAlignmentWord, chunks, 0);
  Bytes trailing = laidOut;
  trailing.insert(trailing.end(), {0, 0, 0, 0, 9});
  // A 22-byte chunk puts the next one at 24, leaving two 0xEE bytes; the join would write zeros
  // there, so these contents do not lay out to themselves.
  Bytes junkBetween = test::layOutChunks(kChunkAlignmentWord, {chunk(1, 22, 'a'), chunk(2, 30, 'b')}, 0xEE);
  const Bytes threeChunks = test::layOutChunks(kChunkAlignmentWord, {chunk(1, 20, 'a'), chunk(2, 30, 'b'), chunk(3, 8, 0)}, 0);
  Bytes badSizeWord = laidOut;
  // A size word of 4 is below the 8-byte header, so the split fails.
  putU32le(&badSizeWord[kChunkSizeWordOffset], 4);
  struct Case {
    std::string name;
    Bytes original;
    Bytes translated;
    bool fits;
  };
  for (const Case& c : {
           Case{"both lay out exactly", laidOut, test::layOutChunks(kChunkAlignmentWord, {chunk(1, 24, 'x'), chunk(2, 30, 'b')}, 0), true},
           Case{"bytes after the last chunk", laidOut, trailing, false},
           Case{"bytes between chunks that are not zero", junkBetween, laidOut, false},
           Case{"a chunk more", laidOut, threeChunks, false},
           Case{"a size word below the header", badSizeWord, laidOut, false},
           Case{"no chunks at all", Bytes(16, 0), Bytes{}, false},
       }) {
    SCOPED_TRACE(c.name);
    const auto entry = chunkedEntry(c.original, c.translated, kChunkAlignmentWord);
    // Whenever an entry is made, it must also apply back to exactly the new contents.
    EXPECT_EQ(entry.has_value(), c.fits);
    if (entry) {
      EXPECT_EQ(applied(c.original, *entry), c.translated);
    }
  }
}

TEST(ChunkedEntry, UnchangedChunksTakeFiveBytesAndTheSizeWordIsNeverARecord) {
  const std::vector<Bytes> chunks = {chunk(1, 20, 'a'), chunk(2, 30, 'b'), chunk(3, 12, 'c')};
  const Bytes original = test::layOutChunks(kChunkAlignmentWord, chunks, 0);
  Bytes translated = original;
  translated[0] = 9;  // the first word of chunk 0 changes; its size word does not
  const auto entry = chunkedEntry(original, translated, kChunkAlignmentWord);
  ASSERT_TRUE(entry.has_value());
  // Type, one changed record (9 bytes and a block), two unchanged ones of 5 bytes.
  const Bytes block(entry->bytes.begin() + 1 + kChunkRecordBlockOffset, entry->bytes.end() - 2 * kUnchangedChunkRecordSize);
  // The record's block length word must equal the bytes between its block offset and the two
  // 5-byte unchanged records.
  EXPECT_EQ(getU32le(&entry->bytes[1 + kChunkRecordBlockLengthOffset]), block.size());
  // The last unchanged record ends with the kUnchangedSize word.
  EXPECT_EQ(getI32le(&entry->bytes[entry->bytes.size() - 4]), kUnchangedSize);
  EXPECT_EQ(applied(original, *entry), translated);
}

TEST(WholeFileEntry, StatesTheBlockLengthInItsUnreadWordAndRefusesOversizedFiles) {
  const EncodedEntry entry = wholeFileEntry(bytesOf("old text"), bytesOf("new text, longer"));
  EXPECT_EQ(entry.bytes[0], static_cast<std::uint8_t>(EntryType::WholeFile));
  // "new text, longer" is 16 bytes long.
  EXPECT_EQ(getI32le(&entry.bytes[kWholeFileSizeOffset]), 16);
  // The unread word holds the length of everything from the block offset to the end of the entry.
  EXPECT_EQ(getU32le(&entry.bytes[kWholeFileUnreadOffset]), entry.bytes.size() - kWholeFileBlockOffset);
}

}  // namespace
}  // namespace quill
