// The bounds on what a patch may make the decoder do: each refused before anything is unpacked,
// with the limit in the message, and a patch that the real encoder writes always within them.

#include <gtest/gtest.h>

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

TEST(DecodeLimits, AChangeStreamLongerThanItsTargetCanNeedIsRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    std::int32_t newSize;
    std::int32_t streamLength;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"empty target, one empty record", 0, 8, true},
      {"empty target, two empty records", 0, 16, false},
      {"9 per byte plus 8", 8, 80, true},
      {"one more empty record", 8, 88, false},
      {"256 MiB of empty records for one byte", 1, 256 * 1024 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PatchData patch = patchWith(test::wholeFileEntryWithBlock(c.newSize, test::oneLeafBlock(c.streamLength)));
    if (c.accepted) {
      EXPECT_NO_THROW(checkPatchEntry(patch, kEntry));
      const auto result = applyPatchEntry(Bytes(10, 7), patch, kEntry);
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->size(), static_cast<std::size_t>(c.newSize));
      continue;
    }
    const std::string limit = "unpacked length " + std::to_string(c.streamLength) + " is above the limit of " +
                              std::to_string(maxChangeStreamLength(static_cast<std::uint64_t>(c.newSize))) +
                              " bytes, the most change records can need for a " + std::to_string(c.newSize) +
                              "-byte target (9 per byte, plus 8)";
    expectDamaged([&] { checkPatchEntry(patch, kEntry); }, limit);
    expectDamaged([&] { applyPatchEntry(Bytes(10, 7), patch, kEntry); }, limit);
  }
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
  expectDamaged([&] { checkBlockHeader(deepest, 0); }, "its code tree is 255 levels deep, above the limit of 44");
  expectDamaged([&] { decodeBlock(deepest, 0); }, "its code tree is 255 levels deep, above the limit of 44");
  // As the change records of an entry, refused by the check a run makes before it writes.
  expectDamaged([&] { checkPatchEntry(patchWith(test::wholeFileEntryWithBlock(1000, deepest)), kEntry); },
                "255 levels deep");

  // Nearly the deepest tree real counts allow: Fibonacci counts on 44 leaves (they total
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
    EXPECT_EQ(error.reason(), "it is 536870913 bytes long, above the limit of 536870912 bytes for a patch file");
  }
}

}  // namespace
}  // namespace quill
