/*
 * Checks that applyPatchEntry turns old contents into new ones for whole-file and chunked entries,
 * and that it and checkPatchEntry throw PatchDamagedError naming the entry when the data is
 * damaged or does not match. Each case is a table row: patchWith builds a patch file whose entry
 * kEntry holds the row's bytes. runCases runs the check where it can pass without old contents,
 * then the apply, and compares the result. expectDamagedEntry runs one call and matches the error
 * detail. Fault rows cover type bytes, headers, Huffman blocks, change records and chunk records
 * cut short or pointing past their target.
 */
#include "patch/patch_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "patch/huffman_decoder.h"
#include "patch/patch_error.h"
#include "patch/patch_layout.h"
#include "platform/byte_order.h"
#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
#include "support/patch_file_builder.h"

namespace quill {
namespace {

using test::ChangeRecord;
using test::ChunkChange;
using Bytes = std::vector<std::uint8_t>;

// Entry index used by every case; the expected error prefix "entry 3: " depends on this value.
constexpr std::size_t kEntry = 3;

// Copies the characters without a terminating zero, so "abc" gives three bytes.
Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The entry is the last record of the file, so one that is cut short runs past the patch data.
PatchData patchWith(const Bytes& entry) {
  return PatchData(test::PatchFileBuilder().readmeFirst().entry(kEntry, entry).build());
}

// Chunks at the places a test computed by hand; everything else 0.
Bytes placed(std::size_t length, const std::vector<std::pair<std::size_t, Bytes>>& chunks) {
  Bytes out(length, 0);
  for (const auto& [position, chunk] : chunks) {
    // Chunks are copied in list order, so a later one overwrites an earlier one where they
    // overlap; positions are not checked, and each chunk must fit inside length.
    std::copy(chunk.begin(), chunk.end(), out.begin() + static_cast<std::ptrdiff_t>(position));
  }
  return out;
}

// Old chunked contents followed by a 0 byte where the next chunk would start, then junk.
Bytes endedChunks(std::size_t alignment, const std::vector<Bytes>& chunks) {
  Bytes old = test::layOutChunks(alignment, chunks);
  // The 0 byte is where the expected results end the chunk list; the 30 bytes of 0x77 after it let
  // a case show that the tail is not carried into the new contents.
  old.push_back(0);
  old.insert(old.end(), 30, 0x77);
  return old;
}

// Takes bytes by value and returns the changed copy, so a shared chunk such as one or b is left as
// it was; cases use it to overwrite a chunk's size word at offset 4.
Bytes withBytesAt(Bytes bytes, std::size_t at, const Bytes& values) {
  std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// One apply case: old contents, entry bytes and the contents expected back.
struct EntryCase {
  std::string name;
  Bytes old;
  Bytes entry;
  std::optional<Bytes> expected;  // nothing: the file stays unchanged
  // checkPatchEntry expects a chunked entry's first record; an entry for contents without chunks
  // has none and, last in the file, fails that check (a limit of checking without old contents).
  bool passesCheck = true;
};

// In these rows a new size of -1 means no change, a smaller size keeps a prefix and new bytes past
// the old end are 0. Records apply in order: in the overlap row "1111" becomes "1221", and a
// record at offset 4 with no bytes is accepted at the end of a 4-byte target.
std::vector<EntryCase> wholeFileCases() {
  return {
      {"no change", bytesOf("abc"), test::noChangeEntry(), std::nullopt},
      {"new size -1 reads nothing further", bytesOf("abc"), test::wholeFileEntry(-1, {}), std::nullopt},
      {"smaller size keeps the first S old bytes", bytesOf("abcdefgh"),
       test::wholeFileEntry(5, {{1, bytesOf("XY")}}), bytesOf("aXYde")},
      {"bytes past the old contents are 0", bytesOf("abc"), test::wholeFileEntry(6, {{4, bytesOf("Z")}}),
       Bytes{'a', 'b', 'c', 0, 'Z', 0}},
      {"size 0 with an empty block", bytesOf("abc"), test::wholeFileEntry(0, {}), Bytes{}},
      {"overlapping records: the later wins", bytesOf("...."),
       test::wholeFileEntry(4, {{0, bytesOf("1111")}, {1, bytesOf("22")}, {4, {}}}), bytesOf("1221")},
      {"record ending at the end of the target", bytesOf("abcd"),
       test::wholeFileEntry(4, {{2, bytesOf("yz")}}), bytesOf("abyz")},
  };
}

// From the expected bytes, a chunk is an 8-byte header, with its first byte at 0 and a
// little-endian size word at 4, followed by filler. For example, sized is 'A', 0, 0, 0, 16, 0, 0,
// 0 and then eight 0x01 bytes, and the "size word forced" row shows the new size written over a
// record's change to that word.
std::vector<EntryCase> chunkedCases() {
  const Bytes a = test::makeChunk('A', 12, 0x1A);
  const Bytes b = test::makeChunk('B', 10, 0x1B);
  const Bytes c = test::makeChunk('C', 20, 0x1C);
  const Bytes bigC = test::makeChunk('C', 2012, 0x1C);
  const Bytes d = test::makeChunk('D', 16, 0x1D);
  const Bytes sectorA = test::makeChunk('A', 100, 0x2A);
  const Bytes sectorB = test::makeChunk('B', 3000, 0x2B);
  const Bytes sectorC = test::makeChunk('C', 8, 0x2C);
  const Bytes longA = test::makeChunk('A', 2032, 0x3A);
  const Bytes shortB = test::makeChunk('B', 16, 0x3B);
  const Bytes sized = test::makeChunk('A', 16, 0x01);

  // B grows from 10 to 14 bytes: its old bytes 8..9 stay, 10..11 are new and 0, 12..13 written.
  Bytes grownB = withBytesAt(b, 4, {14});
  grownB.insert(grownB.end(), {0, 0, 0xB3, 0xB4});
  // 0x34, 0x08 read little-endian is 0x0834 = 2100, the chunk's new size; the chunk is then padded
  // with 0 to 2100 bytes and ends in the 0xAA that the record writes at 2099.
  Bytes grownA = withBytesAt(sectorA, 4, {0x34, 0x08});  // 2100
  grownA.resize(2100, 0);
  grownA.back() = 0xAA;

  // Alignment 2048 row: A grows to 2100, so B starts at the next multiple, 4096. B's 3000 bytes
  // end at 7096, so C goes to 8192, and C's 8 bytes give a 10240-byte result. In the 2032 row,
  // shortB starts right after longA and ends exactly at 2048. In the worked example, D's 16 bytes
  // after C's end at 2036 would run to 2052, and D is expected at 2048 instead.
  return {
      {"every record -1: same chunks, zero gaps, tail dropped", endedChunks(4, {a, b, c}),
       test::chunkedEntry(4, {ChunkChange::unchanged(), ChunkChange::unchanged(), ChunkChange::unchanged()}),
       test::layOutChunks(4, {a, b, c}, 0)},
      {"old contents starting with 0 hold no chunk", Bytes{0, 'A', 0, 0, 8, 0, 0, 0},
       test::chunkedEntry(4, {}), Bytes{}, false},
      {"size word forced to S, first word change stays", endedChunks(4, {sized}),
       test::chunkedEntry(
           4, {ChunkChange::changed(16, {{4, {0xFF, 0xFF, 0xFF, 0x7F}}, {0, {'Z', 9}}, {8, {7}}})}),
       Bytes{'Z', 9, 0, 0, 16, 0, 0, 0, 7, 1, 1, 1, 1, 1, 1, 1}},
      {"shrinking a chunk to its header", endedChunks(4, {sized, d}),
       test::chunkedEntry(4, {ChunkChange::changed(8, {}), ChunkChange::unchanged()}),
       placed(24, {{0, Bytes{'A', 0, 0, 0, 8, 0, 0, 0}}, {8, d}})},
      // 12 + 10 put C at 24 and D, after C's end at 2036, at 2048. B grown to 14 moves C to 28;
      // C then ends at 2040 and D again starts at 2048.
      {"worked example, alignment 4", endedChunks(4, {a, b, bigC, d}),
       test::chunkedEntry(4, {ChunkChange::unchanged(), ChunkChange::changed(14, {{12, {0xB3, 0xB4}}}),
                              ChunkChange::unchanged(), ChunkChange::unchanged()}),
       placed(2064, {{0, a}, {12, grownB}, {28, bigC}, {2048, d}})},
      {"chunk ending 2032 into a sector: the next starts right there", endedChunks(4, {longA, shortB}),
       test::chunkedEntry(4, {ChunkChange::unchanged(), ChunkChange::changed(16, {{8, bytesOf("hi")}})}),
       placed(2048, {{0, longA}, {2032, withBytesAt(shortB, 8, bytesOf("hi"))}})},
      {"alignment 2048", endedChunks(2048, {sectorA, sectorB, sectorC}),
       test::chunkedEntry(2048, {ChunkChange::changed(2100, {{2099, {0xAA}}}), ChunkChange::unchanged(),
                                 ChunkChange::unchanged()}),
       placed(10240, {{0, grownA}, {4096, sectorB}, {8192, sectorC}})},
  };
}

// ASSERT_EQ returns from runCases, so a case whose result presence is wrong stops the remaining
// cases of that table.
void runCases(const std::vector<EntryCase>& cases) {
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PatchData patch = patchWith(c.entry);
    if (c.passesCheck) {
      EXPECT_NO_THROW(checkPatchEntry(patch, kEntry));
    }
    // Both the "no change" row and the new-size -1 row expect nullopt, not a copy of the old
    // bytes.
    const auto result = applyPatchEntry(c.old, patch, kEntry);
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
      EXPECT_EQ(*result, *c.expected);
    }
  }
}

TEST(PatchEntry, AppliesWholeFileEntries) { runCases(wholeFileCases()); }

TEST(PatchEntry, AppliesChunkedEntries) { runCases(chunkedCases()); }

TEST(PatchEntry, LeavesTheOldContentsAlone) {
  const Bytes old = endedChunks(4, {test::makeChunk('A', 12, 1)});
  const Bytes copy = old;
  // The entry grows the 12-byte chunk to 20, so a result differing from old is expected; the check
  // is only that the argument itself is not modified.
  applyPatchEntry(old, patchWith(test::chunkedEntry(4, {ChunkChange::changed(20, {{0, {'Q'}}})})), kEntry);
  EXPECT_EQ(old, copy);
}

// One damaged-entry case; old is empty when only the check is called.
struct FaultCase {
  std::string name;
  Bytes old;
  Bytes entry;
  std::string detail;  // part of the error's detail, after "entry 3: "
};

// A call that returns normally is recorded as a failure. An exception of any type other than
// PatchDamagedError leaves the helper and fails the test as uncaught.
void expectDamagedEntry(const FaultCase& c, const std::function<void(const PatchData&)>& call) {
  const PatchData patch = patchWith(c.entry);
  try {
    call(patch);
    ADD_FAILURE() << "no error";
  } catch (const PatchDamagedError& error) {
    // rfind with position 0 only matches at the start, so this requires the detail to begin with
    // the entry prefix.
    EXPECT_EQ(error.detail().rfind("entry 3: ", 0), 0u) << error.detail();
    EXPECT_NE(error.detail().find(c.detail), std::string::npos) << error.detail();
  }
}

// The cast keeps the 32-bit two's-complement pattern, so sizeWordOf(-2) writes FE FF FF FF.
Bytes sizeWordOf(std::int32_t size) {
  Bytes word(4);
  putU32le(word.data(), static_cast<std::uint32_t>(size));
  return word;
}

std::vector<FaultCase> applyFaultCases() {
  const Bytes one = test::makeChunk('A', 16, 1);
  Bytes cutBlock = test::encodeBlock(bytesOf("some change bytes"));
  cutBlock.resize(10);  // the leaf table runs past the end of the file
  // Type byte 2 begins a chunked entry, as the "chunked entry without a record" check row shows;
  // after the record's first byte and its size word S = 16 the bytes stop before the block length.
  Bytes changedRecordCut = {2, 0};
  const Bytes sixteen = sizeWordOf(16);
  changedRecordCut.insert(changedRecordCut.end(), sixteen.begin(), sixteen.end());
  // The record says its block is a byte shorter than it is: the last code words lie past it.
  Bytes blockPastItsRecord = test::chunkedEntry(4, {ChunkChange::changed(16, {{8, bytesOf("abcdefgh")}})});
  constexpr std::size_t kBlockLengthField = 1 + 5;  // after the type byte, the unread byte and S
  // The stored block length drops by one, so the block's last byte lies outside what the record
  // claims, and decoding the 16 changed bytes runs out of bits.
  putU32le(&blockPastItsRecord[kBlockLengthField], getU32le(&blockPastItsRecord[kBlockLengthField]) - 1);

  // In the unpacked-data rows a change record is a 4-byte offset, a 4-byte length and its bytes.
  // Ten unpacked bytes holding a length of 10 leave only 2 data bytes, and 5 bytes cannot hold the
  // 8-byte header. The 0xFFFFFFFF offset plus 1 byte wraps to 0 in 32 bits, yet the row expects a
  // refusal. In the last row, three chunks with two records fail on record 3.
  return {
      {"type byte 4", bytesOf("abc"), {4}, "unknown entry type 4"},
      {"type byte 255", bytesOf("abc"), {255}, "unknown entry type 255"},
      {"negative new size", bytesOf("abc"), test::wholeFileEntry(-2, {}), "negative new size -2"},
      {"whole-file header cut short", bytesOf("abc"), {1, 4, 0, 0, 0, 0}, "header runs past the end"},
      {"block cut short", bytesOf("abc"), test::wholeFileEntryWithBlock(4, cutBlock),
       "leaf entries runs past"},
      {"change record past its target", bytesOf("abcd"), test::wholeFileEntry(4, {{3, bytesOf("ab")}}),
       "past the end of its 4-byte target"},
      {"change record offset far past its target", bytesOf("abcd"),
       test::wholeFileEntry(4, {{0xFFFFFFFF, bytesOf("a")}}), "past the end of its 4-byte target"},
      {"change record past the unpacked data", bytesOf("abcd"),
       test::wholeFileEntryWithBlock(4, test::encodeBlock(Bytes{0, 0, 0, 0, 10, 0, 0, 0, 'a', 'b'})),
       "with 10 bytes runs past the 10 unpacked bytes"},
      {"change record header cut short", bytesOf("abcd"),
       test::wholeFileEntryWithBlock(4, test::encodeBlock(Bytes{0, 0, 0, 0, 1})),
       "runs past the 5 unpacked bytes"},
      {"chunk size word 0", withBytesAt(one, 4, sizeWordOf(0)),
       test::chunkedEntry(4, {ChunkChange::unchanged()}), "size word 0 is less than its 8-byte header"},
      {"chunk size word 7", withBytesAt(one, 4, sizeWordOf(7)),
       test::chunkedEntry(4, {ChunkChange::unchanged()}), "size word 7 is less than"},
      {"chunk runs past the old contents", withBytesAt(one, 4, sizeWordOf(40)),
       test::chunkedEntry(4, {ChunkChange::unchanged()}), "old contents do not fit the entry"},
      {"new chunk size below 8", endedChunks(4, {one}), test::chunkedEntry(4, {ChunkChange::changed(7, {})}),
       "new chunk size 7 is less than"},
      {"new chunk size -2", endedChunks(4, {one}), test::chunkedEntry(4, {ChunkChange::changed(-2, {})}),
       "new chunk size -2"},
      {"change record past the new chunk", endedChunks(4, {one}),
       test::chunkedEntry(4, {ChunkChange::changed(8, {{6, bytesOf("abc")}})}),
       "past the end of its 8-byte target"},
      {"a chunk's block longer than its record says", endedChunks(4, {one}), blockPastItsRecord,
       "bit stream ends before the 16 bytes it holds are decoded"},
      {"fewer records than chunks", endedChunks(4, {one, one, one}),
       test::chunkedEntry(4, {ChunkChange::unchanged(), ChunkChange::unchanged()}),
       "chunk record 3 of 3 runs past the end of the patch data"},
      {"changed record cut after its size", endedChunks(4, {one}), changedRecordCut,
       "chunk record 1 of 1 runs past the end of the patch data"},
  };
}

TEST(PatchEntry, DamagedOrMismatchedEntriesThrowNamingTheEntry) {
  for (const FaultCase& c : applyFaultCases()) {
    SCOPED_TRACE(c.name);
    // c is captured by reference and stays valid, since the lambda runs inside this loop
    // iteration.
    expectDamagedEntry(c, [&](const PatchData& patch) { applyPatchEntry(c.old, patch, kEntry); });
  }
}

TEST(PatchEntry, CheckFindsDamageWithoutTheOldContents) {
  Bytes cutBlock = test::changeBlock({{0, bytesOf("xyz")}});
  // Keeps the block header and two more bytes, so the leaf table is cut short without needing any
  // old contents to notice.
  cutBlock.resize(kBlockHeaderSize + 2);
  // Seven bytes are still short of a whole-file header, one more than the apply row uses. The last
  // two rows show the check reads only a chunked entry's first record.
  const std::vector<FaultCase> cases = {
      {"type byte 9", {}, {9}, "unknown entry type 9"},
      {"whole-file header cut short", {}, {1, 4, 0, 0, 0, 0, 0}, "header runs past the end"},
      {"whole-file new size -7", {}, test::wholeFileEntry(-7, {}), "negative new size -7"},
      {"whole-file leaf table cut short",
       {},
       test::wholeFileEntryWithBlock(3, cutBlock),
       "leaf entries runs past"},
      {"chunked entry without a record", {}, {2}, "first chunk record runs past"},
      {"changed first record cut after its size",
       {},
       {3, 0, 16, 0, 0, 0, 1, 0},
       "first chunk record runs past"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectDamagedEntry(c, [](const PatchData& patch) { checkPatchEntry(patch, kEntry); });
  }
}

TEST(PatchEntry, CheckRefusesAnOffsetPastTheFile) {
  Bytes file = test::PatchFileBuilder().build();
  // The offset table holds one 4-byte word per entry, starting at kEntryOffsetsOffset. Pointing
  // entry 3 at file.size() puts even its type byte one past the last byte.
  putU32le(&file[kEntryOffsetsOffset + 4 * kEntry], static_cast<std::uint32_t>(file.size()));
  const PatchData patch(std::move(file));
  EXPECT_THROW(checkPatchEntry(patch, kEntry), PatchDamagedError);
  EXPECT_THROW(applyPatchEntry(bytesOf("abc"), patch, kEntry), PatchDamagedError);
}

}  // namespace
}  // namespace quill
