// A block that entries share is unpacked twice at most: from its second use on, the writes it
// makes are kept and given to every later target, which must end up exactly as unpacking gives.

#include "patch/change_block_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "patch/patch_data.h"
#include "patch/patch_entry.h"
#include "patch/patch_layout.h"
#include "platform/byte_order.h"
#include "support/entry_builder.h"
#include "support/patch_file_builder.h"

namespace quill {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ChangeBlockCache, ASharedBlockGivesEveryTargetWhatUnpackingGives) {
  // Overlapping records (the later wins), an empty one, bytes written twice, runs apart.
  const Bytes entry = test::wholeFileEntry(40, {{2, {1, 2, 3, 4}}, {4, {9}}, {30, {}}, {20, {7, 7}}, {39, {5}}, {3, {8}}});
  test::PatchFileBuilder builder;
  for (std::size_t k = 1; k <= 5; ++k) builder.entry(k, entry);  // one record, one offset
  const PatchData patch(builder.build());
  const std::size_t blockOffset = getU32le(&patch.bytes()[kEntryOffsetsOffset + 4]) + kWholeFileBlockOffset;

  struct Case {
    const char* name;
    std::size_t budget;
    bool kept;
  };
  for (const Case& c : {Case{"within the budget", ChangeBlockCache::kDefaultBudget, true}, Case{"no budget", 0, false}}) {
    SCOPED_TRACE(c.name);
    ChangeBlockCache cache(c.budget);
    EntryLimits limits;
    limits.blockCache = &cache;
    for (std::size_t k = 1; k <= 5; ++k) {
      SCOPED_TRACE(k);
      const Bytes old(10 * k, static_cast<std::uint8_t>(0x40 + k));  // each file its own old contents
      EXPECT_EQ(applyPatchEntry(old, patch, k, limits), applyPatchEntry(old, patch, k));
      EXPECT_EQ(cache.find(blockOffset, 40) != nullptr, c.kept && k >= 2);
    }
    EXPECT_EQ(cache.find(blockOffset, 41), nullptr);  // only for the target size it was made for
  }
}

TEST(ChangeBlockCache, ChunkedEntriesThatShareTheirRecordsAreAppliedAlike) {
  const Bytes entry = test::chunkedEntry(
      4, {test::ChunkChange::changed(24, {{8, {1, 2, 3}}, {9, {4}}}), test::ChunkChange::unchanged()});
  const PatchData patch(test::PatchFileBuilder().entry(1, entry).entry(2, entry).entry(3, entry).build());
  ChangeBlockCache cache;
  EntryLimits limits;
  limits.blockCache = &cache;
  for (std::uint8_t fill : {0x11, 0x22, 0x33}) {
    SCOPED_TRACE(int{fill});
    const Bytes old = test::layOutChunks(4, {test::makeChunk(1, 16, fill), test::makeChunk(2, 12, fill)});
    for (std::size_t k = 1; k <= 3; ++k) EXPECT_EQ(applyPatchEntry(old, patch, k, limits), applyPatchEntry(old, patch, k));
  }
}

}  // namespace
}  // namespace quill
