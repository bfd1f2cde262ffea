#pragma once
// Unpacks a CompressedBlock: a static Huffman code over byte values that stores its own symbol
// counts. The block is
//   unpacked length L (i32) | leaf count minus one (u8) | n leaf entries (i32 count, u8 symbol)
//   | bit stream, least significant bit of each byte first.
// The tree is rebuilt from the stored entries by one fixed procedure; the encoder made its code
// words from exactly that tree, so ties and the order of the entries matter.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "patch/huffman_tree.h"

namespace quill {

constexpr std::size_t kBlockLengthFieldSize = 4;
constexpr std::size_t kBlockLeafCountFieldSize = 1;
constexpr std::size_t kBlockHeaderSize = kBlockLengthFieldSize + kBlockLeafCountFieldSize;  // 5
// No file of the game comes near this; a larger length can only come from a damaged block.
constexpr std::int32_t kMaxUnpackedLength = 256 * 1024 * 1024;

// Checks that the block's header and its whole leaf table lie inside the patch data and that its
// unpacked length is 0..256 MiB. Returns the offset at which the bit stream starts.
// Throws PatchDamagedError naming the block offset.
std::size_t checkBlockHeader(std::span<const std::uint8_t> patchData, std::size_t blockOffset);

// Unpacks the block that starts at blockOffset inside the whole patch data; the result holds
// exactly L bytes. A block that does not fit in the data, or whose stream ends before L code words
// are read, throws PatchDamagedError naming the block offset. Bytes past the end of the data that a
// wider read would reach are taken as 0 and never read.
std::vector<std::uint8_t> decodeBlock(std::span<const std::uint8_t> patchData, std::size_t blockOffset);

}  // namespace quill
