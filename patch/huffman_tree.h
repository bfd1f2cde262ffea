#pragma once
// The code tree of a CompressedBlock, rebuilt from its stored leaf entries by one fixed procedure.
// The decoder and the encoder both build it here, so the code words written are exactly those
// read: which entries take part, which two nodes are joined, which becomes the zero child and
// where the new node goes among equal counts are all fixed by the stored entries and their order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quill {

constexpr std::size_t kLeafEntrySize = 5;  // count (i32), symbol (u8)
constexpr std::size_t kLeafSymbolOffset = 4;
constexpr std::size_t kMaxLeafEntries = 256;
constexpr std::size_t kMaxHuffmanNodes = 2 * kMaxLeafEntries - 1;  // 256 leaves, 255 inner nodes
constexpr std::int16_t kNoHuffmanNode = -1;

struct HuffmanNode {
  std::int32_t count = 0;
  std::uint8_t symbol = 0;
  std::int16_t zero = kNoHuffmanNode;
  std::int16_t one = kNoHuffmanNode;

  bool isLeaf() const { return zero == kNoHuffmanNode; }
};

struct HuffmanTree {
  std::array<HuffmanNode, kMaxHuffmanNodes> nodes{};
  std::int16_t root = 0;
};

// Entry k becomes node k. The entries up to the first zero count (at most 256) form the working
// list, read as ordered from the largest count at its head to the smallest at its tail; it is
// never sorted. The last two nodes are joined, the last one as zero child, and the new node goes
// behind the first node, scanning from the tail, whose count is greater than or equal to its own.
// With fewer than two taking part the root is node 0, a leaf. leafTable holds leafCount entries.
HuffmanTree buildHuffmanTree(std::span<const std::uint8_t> leafTable, std::size_t leafCount);

}  // namespace quill
