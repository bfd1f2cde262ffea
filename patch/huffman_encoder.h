#pragma once
// Packs bytes into a CompressedBlock, the inverse of decodeBlock: the byte values that occur
// become the leaf entries, largest count first and equal counts by byte value, and the code words
// come from the tree that the decoder builds from exactly those stored entries.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quill {

// A reader that loads 32 bits at the byte where a code word starts has 32 - 7 of them left
// whatever the word's first bit is within that byte: no code word may be longer.
constexpr unsigned kMaxCodeWordBits = 25;

// The block for the data. Where the byte counts would make a code word longer than
// kMaxCodeWordBits, the stored counts are the byte counts scaled down until none is; the block
// still decodes to the data, only slightly less tightly packed. Data longer than the largest
// unpacked length a block may state (kMaxUnpackedLength) throws std::length_error.
std::vector<std::uint8_t> encodeBlock(std::span<const std::uint8_t> data);

// The same block appended to `out`.
void appendEncodedBlock(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data);

}  // namespace quill
