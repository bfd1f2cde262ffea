// The bounds on what a patch may make the decoder do: each refused before anything is unpacked,
// with the limit in the message, and a patch that the real encoder writes always within them.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "patch/entry_encoder.h"
#include "patch/huffman_decoder.h"
#include "patch/patch_data.h"
#include "patch/patch_entry.h"
#include "patch/patch_error.h"
#include "platform/cancel_token.h"
#include "platform/file.h"
#include "support/entry_builder.h"
#include "support/hostile_patches.h"
#include "support/huffman_encoder.h"
#include "support/patch_file_builder.h"
#include "support/temp_dir.h"
#include "support/translation_fixtures.h"

namespace quill {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kEntry = 1;

PatchData patchWith(const Bytes& entry) {
  return PatchData(test::PatchFileBuilder().readmeFirst().entry(kEntry, entry).build());
}

// Runs `action`, which must throw PatchDamagedError with `expected` in its detail.
template <typename Action>
void expectDamaged(Action&& action, const std::string& expected) {
  try {
    action();
    ADD_FAILURE() << "accepted; expected: " << expected;
  } catch (const PatchDamagedError& error) {
    EXPECT_NE(error.detail().find(expected), std::string::npos) << error.detail();
  }
}

// Change records of `length` bytes for a target of `targetSize`: the whole target written once,
// then empty records up to the length (which must leave a multiple of 8 for them).
Bytes recordsOfLength(std::size_t targetSize, std::size_t length) {
  std::vector<test::ChangeRecord> records = {{0, Bytes(targetSize, 0x5A)}};
  const std::size_t emptyRecords = (length - kChangeRecordHeaderSize - targetSize) / kChangeRecordHeaderSize;
  records.insert(records.end(), emptyRecords, test::ChangeRecord{0, {}});
  return test::changeBlock(records);
}

// Records may overlap, be empty or write a byte again, so only a bound far above what any encoder
// writes is drawn, and only for streams that must be unpacked: a repeated symbol is applied whole
// without unpacking, whatever length it states.
TEST(DecodeLimits, AChangeStreamIsBoundedOnlyFarAboveWhatItsTargetCanTake) {
  struct Case {
    const char* name;
    std::int32_t newSize;
    Bytes block;
    std::string refusal;  // empty: applied
  };
  std::vector<test::ChangeRecord> oneByteManyTimes;
  for (int i = 0; i < 456; ++i) oneByteManyTimes.push_back({0, {static_cast<std::uint8_t>(i)}});
  const auto limit = [](std::int64_t length, std::uint64_t target) {
    return "unpacked length " + std::to_string(length) + " is above the limit of " +
           std::to_string(maxChangeStreamLength(target)) + " bytes, the most change records may take for a " +
           std::to_string(target) + "-byte target (16 per byte, plus 4096)";
  };
  const std::vector<Case> cases = {
      {"16 per byte plus 4 KiB", 8, recordsOfLength(8, 16 * 8 + 4096), ""},
      {"one empty record more", 8, recordsOfLength(8, 16 * 8 + 4096 + 8), limit(16 * 8 + 4096 + 8, 8)},
      {"one byte written 456 times", 1, test::changeBlock(oneByteManyTimes), ""},
      {"2 GiB stated for one byte", 1,
       test::rawBlock(kMaxUnpackedLength, {{2, 'x'}, {1, 'y'}}, Bytes(64, 0)), limit(kMaxUnpackedLength, 1)},
      {"256 MiB of empty records for one byte", 1, test::oneLeafBlock(256 * 1024 * 1024), ""},
      {"2 GiB of empty records for an empty file", 0, test::oneLeafBlock(kMaxUnpackedLength - 7), ""},
      {"a repeated symbol that is no whole number of records", 1, test::oneLeafBlock(20),
       "change record 2 (byte 16 of the unpacked changes) runs past the 20 unpacked bytes"},
      {"a repeated 1 writes 16843009 bytes at 16843009", 1, test::rawBlock(16843017, {{1, 1}}),
       "change record 0 (byte 0 of the unpacked changes) writes 16843009 bytes at 16843009, past the end of its "
       "1-byte target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PatchData patch = patchWith(test::wholeFileEntryWithBlock(c.newSize, c.block));
    if (c.refusal.empty()) {
      EXPECT_NO_THROW(checkPatchEntry(patch, kEntry));
      const auto result = applyPatchEntry(Bytes(10, 7), patch, kEntry);
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->size(), static_cast<std::size_t>(c.newSize));
      continue;
    }
    expectDamaged([&] { checkPatchEntry(patch, kEntry); }, c.refusal);
    expectDamaged([&] { applyPatchEntry(Bytes(10, 7), patch, kEntry); }, c.refusal);
  }
}

// A repeated symbol other than 0 is one record written again and again: applied once, exactly.
TEST(DecodeLimits, ARepeatedSymbolIsAppliedAsItsOneRecord) {
  constexpr std::uint32_t kWord = 0x01010101;
  constexpr std::size_t kTarget = 2 * kWord + 5;
  const PatchData patch = patchWith(test::wholeFileEntryWithBlock(
      static_cast<std::int32_t>(kTarget), test::rawBlock(3 * static_cast<std::int32_t>(kWord + 8), {{7, 1}})));
  const auto result = applyPatchEntry(Bytes(kWord + 2, 9), patch, kEntry);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), kTarget);
  EXPECT_EQ((*result)[kWord - 1], 9);
  EXPECT_EQ((*result)[kWord], 1);
  EXPECT_EQ((*result)[2 * kWord - 1], 1);
  EXPECT_EQ((*result)[2 * kWord], 0);
  EXPECT_EQ(std::count(result->begin(), result->end(), 1), static_cast<std::ptrdiff_t>(kWord));
}

TEST(DecodeLimits, ANewFileLargerThanItsRoomIsRefusedBeforeDecoding) {
  EntryLimits limits;
  limits.maxNewSize = 4096;
  limits.room = "the room the disc has for it";
  const std::string limit = " is above the limit of 4096 bytes, the room the disc has for it";

  const PatchData whole = patchWith(test::wholeFileEntry(4097, {{0, {1}}}));
  expectDamaged([&] { checkPatchEntry(whole, kEntry, limits); }, "new size 4097" + limit);
  expectDamaged([&] { applyPatchEntry({}, whole, kEntry, limits); }, "new size 4097" + limit);
  EXPECT_TRUE(applyPatchEntry({}, patchWith(test::wholeFileEntry(4096, {{0, {1}}})), kEntry, limits).has_value());

  // Chunked: each new chunk fits, but together they pass the room.
  const Bytes old = test::layOutChunks(4, {test::makeChunk(1, 16, 0xA1), test::makeChunk(2, 16, 0xA2)});
  const PatchData chunked = patchWith(test::chunkedEntry(
      4, {test::ChunkChange::changed(3000, {{8, {9}}}), test::ChunkChange::changed(3000, {{8, {9}}})}));
  expectDamaged([&] { applyPatchEntry(old, chunked, kEntry, limits); },
                "chunk record 2 of 2 makes the chunks 6000 bytes long, above the limit of 4128 bytes (the room the "
                "disc has for it, plus the old contents' 32)");
}

TEST(DecodeLimits, ACodeTreeDeeperThanRealDataMakesIsRefused) {
  const Bytes deepest = test::deepestTreeBlock(16);
  expectDamaged([&] { checkBlockHeader(deepest, 0); }, "its code tree is 255 levels deep, above the limit of 57");
  expectDamaged([&] { decodeBlock(deepest, 0); }, "its code tree is 255 levels deep, above the limit of 57");
  // As the change records of an entry, refused by the check a run makes before it writes.
  expectDamaged([&] { checkPatchEntry(patchWith(test::wholeFileEntryWithBlock(1000, deepest)), kEntry); },
                "255 levels deep");

  // Counts stored out of order build deeper trees from smaller totals: 56 levels from 2^29 - 1,
  // decoded; 58 levels from 2^30 - 1, refused.
  const auto outOfOrder = test::outOfOrderLeaves(56);
  const auto codes = test::codeWords(outOfOrder);
  const auto longest = std::max_element(codes.begin(), codes.end(), [](const auto& a, const auto& b) {
    return a.second.size() < b.second.size();
  });
  ASSERT_EQ(longest->second.size(), 56u);
  const Bytes deepData = {longest->first, 0, longest->first, longest->first};
  EXPECT_EQ(decodeBlock(test::encodeWithLeaves(deepData, outOfOrder), 0), deepData);
  expectDamaged([&] { checkBlockHeader(test::encodeWithLeaves(Bytes{0}, test::outOfOrderLeaves(58)), 0); },
                "its code tree is 58 levels deep, above the limit of 57");

  // Nearly the deepest tree counts stored in order allow: Fibonacci counts on 44 leaves (they total
  // F(46) - 1, within 32 bits) put two leaves 43 levels down.
  const auto fibonacci = test::fibonacciLeaves(44);
  Bytes data;
  for (std::size_t i = 0; i < 44; ++i) data.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(decodeBlock(test::encodeWithLeaves(data, fibonacci), 0), data);
}

TEST(DecodeLimits, ALimitGivenByTheCallerIsNamedWithItsReason) {
  DecodeLimits limits;
  limits.maxLength = 1000;
  limits.reason = "the README's room on the disc";
  const Bytes block = test::encodeBlock(Bytes(1001, 'r'));
  expectDamaged([&] { decodeBlock(block, 0, limits); },
                "unpacked length 1001 is above the limit of 1000 bytes, the README's room on the disc");
  limits.maxLength = 1001;
  EXPECT_EQ(decodeBlock(block, 0, limits), Bytes(1001, 'r'));
}

TEST(DecodeLimits, ACancelStopsDecodingInsideABlock) {
  platform::CancelToken cancel;
  cancel.request();
  DecodeLimits limits;
  limits.cancel = &cancel;
  // One leaf (no stream) and a stream of many code words: both look at the token as they go.
  EXPECT_THROW(decodeBlock(test::oneLeafBlock(64 * 1024 * 1024), 0, limits), DecodeCancelled);
  EXPECT_THROW(decodeBlock(test::encodeBlock(Bytes(3 * kCancelCheckInterval, 'x')), 0, limits), DecodeCancelled);

  EntryLimits entryLimits;
  entryLimits.cancel = &cancel;
  const PatchData patch = patchWith(test::wholeFileEntry(100, {{0, {1, 2, 3}}}));
  EXPECT_THROW(applyPatchEntry(Bytes(100, 0), patch, kEntry, entryLimits), DecodeCancelled);

  platform::CancelToken idle;
  limits.cancel = &idle;
  EXPECT_EQ(decodeBlock(test::oneLeafBlock(10), 0, limits), Bytes(10, 0));
}

// What make-patch writes for any translation stays within every limit, and applies to exactly the
// translated contents when the limit is the new size itself.
TEST(DecodeLimits, EveryEntryTheEncoderWritesIsWithinTheLimits) {
  std::mt19937 random(21);
  for (std::size_t size : {200u, 5000u, 70000u}) {
    for (const test::TranslationCase& c : test::translationCases(random, size)) {
      SCOPED_TRACE(c.kind + " " + std::to_string(size));
      const EncodedEntry entry = encodeEntry(c.original, c.translated);
      const PatchData patch = patchWith(entry.bytes);
      EntryLimits limits;
      limits.maxNewSize = c.translated.size();
      EXPECT_NO_THROW(checkPatchEntry(patch, kEntry, limits));
      const auto result = applyPatchEntry(c.original, patch, kEntry, limits);
      EXPECT_EQ(result.value_or(c.original), c.translated);
    }
  }
}

TEST(DecodeLimits, APatchFileAboveTheCapIsRefusedBeforeItIsRead) {
  test::TempDir dir;
  const auto path = dir.file("huge.qpf");
  {
    platform::File file(path, platform::OpenMode::CreateWrite);
    file.setLength(kMaxPatchFileSize + 1);  // a hole: nothing to read, and far too much to hold
  }
  try {
    loadPatchData(path);
    FAIL() << "loaded";
  } catch (const platform::FileError& error) {
    EXPECT_EQ(error.reason(), "it is 2147483648 bytes long, above the limit of 2147483647 bytes for a patch file");
  }
}

}  // namespace
}  // namespace quill
