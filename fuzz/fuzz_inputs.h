#pragma once
// How the fuzzers cut their input into the parts they feed to the code under test. make_seeds
// builds its seeds through the same functions, so a seed reads as the data it was made from.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "patch/patch_data.h"

namespace quill::fuzz {

// decode_block_fuzzer: the first byte picks where the block starts inside the bytes after it.
constexpr std::size_t kBlockOffsetChoices = 16;

struct BlockInput {
  std::span<const std::uint8_t> data;  // the whole patch data handed to decodeBlock
  std::size_t blockOffset;
};
BlockInput splitBlockInput(std::span<const std::uint8_t> input);
// A block placed at blockOffset (below kBlockOffsetChoices) behind filler bytes.
std::vector<std::uint8_t> blockInput(std::size_t blockOffset, std::span<const std::uint8_t> block);

// patch_entry_fuzzer: old-contents length (u16, little-endian), the old contents, then the entry.
constexpr std::size_t kOldLengthFieldSize = 2;
// The entry applied; every other entry offset points at the same bytes.
constexpr std::size_t kFuzzedEntry = 1;

struct EntryInput {
  std::span<const std::uint8_t> oldContents;  // shorter than stated when the input ends first
  std::span<const std::uint8_t> entry;
};
EntryInput splitEntryInput(std::span<const std::uint8_t> input);
std::vector<std::uint8_t> entryInput(std::span<const std::uint8_t> oldContents,
                                     std::span<const std::uint8_t> entry);

// A patch of exactly the fixed part followed by the entry bytes, with every entry offset pointing
// at them, so that a read past the entry is a read past the patch data.
PatchData patchWithEntry(std::span<const std::uint8_t> entry);

}  // namespace quill::fuzz
