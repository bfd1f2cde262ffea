// Inputs the fuzzers (fuzz/) found troublesome, kept as small crafted cases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/patch_data.h"
#include "patch/patch_entry.h"
#include "patch/patch_error.h"
#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
#include "support/patch_file_builder.h"

namespace quill {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kEntry = 1;

PatchData patchWith(const Bytes& entry) {
  return PatchData(test::PatchFileBuilder().readmeFirst().entry(kEntry, entry).build());
}

// patch_entry_fuzzer: a block whose tree is one leaf of symbol 0 unpacks, from a few bytes, to
// millions of empty change records (offset 0, length 0). Each was named in a message built before
// it was checked, which kept a run busy for minutes; they must simply apply as the nothing they are.
// (The target is large enough for the stream to stay within what its changes may need.)
TEST(FuzzRegression, MillionsOfEmptyChangeRecordsApplyAsNoChange) {
  constexpr std::int32_t kUnpacked = 64 * 1024 * 1024;  // 8 Mi records
  constexpr std::int32_t kNewSize = kUnpacked / 8;
  static_assert(maxChangeStreamLength(kNewSize) >= kUnpacked);
  const Bytes block = test::rawBlock(kUnpacked, {{1, 0}});
  ASSERT_LT(block.size(), 16u);
  const Bytes old = {'a', 'b', 'c', 'd', 'e', 'f'};
  const auto result = applyPatchEntry(old, patchWith(test::wholeFileEntryWithBlock(kNewSize, block)), kEntry);
  ASSERT_TRUE(result.has_value());
  Bytes expected(kNewSize, 0);
  std::copy(old.begin(), old.end(), expected.begin());
  EXPECT_EQ(*result, expected);
}

// The record that fails after many empty ones is still named by its number and its first byte.
TEST(FuzzRegression, AFailingRecordAfterManyEmptyOnesIsNamedByItsPlace) {
  constexpr std::size_t kEmptyRecords = 100'000;
  constexpr std::int32_t kNewSize = 100'000;
  Bytes changes(kEmptyRecords * 8, 0);
  const Bytes last = test::changeRecordBytes({{200'000, {0x42}}});
  changes.insert(changes.end(), last.begin(), last.end());
  ASSERT_LE(changes.size(), maxChangeStreamLength(kNewSize));
  const Bytes entry = test::wholeFileEntryWithBlock(kNewSize, test::encodeBlock(changes));
  try {
    applyPatchEntry(Bytes(16, 1), patchWith(entry), kEntry);
    FAIL() << "a record past its target was applied";
  } catch (const PatchDamagedError& error) {
    EXPECT_NE(error.detail().find("change record 100000 (byte 800000 of the unpacked changes) writes 1 bytes "
                                  "at 200000, past the end of its 100000-byte target"),
              std::string::npos)
        << error.detail();
  }
}

}  // namespace
}  // namespace quill
