/*
 * Builds three extreme decoder inputs from the block and patch builders: a block of one leaf, a
 * block of 256 equal counts whose joins chain the tree, and a patch whose every entry offset names
 * one shared whole-file entry.
 */
#include "support/hostile_patches.h"

#include "patch/patch_layout.h"
#include "support/entry_builder.h"
#include "support/huffman_encoder.h"
#include "support/patch_file_builder.h"

namespace quill::test {

std::vector<std::uint8_t> oneLeafBlock(std::int32_t unpackedLength) { return rawBlock(unpackedLength, {{1, 0}}); }

std::vector<std::uint8_t> deepestTreeBlock(std::int32_t unpackedLength) {
  std::vector<LeafEntry> leaves;
  for (std::size_t symbol = 0; symbol < 256; ++symbol) leaves.push_back({-1, static_cast<std::uint8_t>(symbol)});
  // Each output byte costs kDeepestTreeDepth zero bits, rounded up to whole bytes; e.g.
  // unpackedLength 8 gives (8 * 255 + 7) / 8 = 255 stream bytes.
  const std::size_t streamBytes = (static_cast<std::size_t>(unpackedLength) * kDeepestTreeDepth + 7) / 8;
  return rawBlock(unpackedLength, leaves, std::vector<std::uint8_t>(streamBytes, 0));
}

std::vector<std::uint8_t> everyEntryPatch(std::int32_t newSize, const std::vector<std::uint8_t>& block) {
  PatchFileBuilder builder;
  const std::vector<std::uint8_t> entry = wholeFileEntryWithBlock(newSize, block);
  // build() keys written entries by their bytes, so this vector is stored once and all kEntryCount
  // offsets point at it.
  for (std::size_t k = 0; k < kEntryCount; ++k) builder.entry(k, entry);  // the same bytes share one record
  return builder.build();
}

}  // namespace quill::test
