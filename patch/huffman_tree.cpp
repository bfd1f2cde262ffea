#include "patch/huffman_tree.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace quill {

HuffmanTree buildHuffmanTree(std::span<const std::uint8_t> leafTable, std::size_t leafCount) {
  HuffmanTree tree;
  std::size_t used = leafCount;  // m: the entries before the first zero count
  for (std::size_t k = 0; k < leafCount; ++k) {
    const std::uint8_t* entry = &leafTable[k * kLeafEntrySize];
    tree.nodes[k].count = getI32le(entry);
    tree.nodes[k].symbol = entry[kLeafSymbolOffset];
    if (tree.nodes[k].count == 0 && used == leafCount) used = k;
  }

  std::array<std::int16_t, kMaxLeafEntries> list{};
  std::size_t listSize = used;
  for (std::size_t k = 0; k < used; ++k) list[k] = static_cast<std::int16_t>(k);

  // Inner nodes take the pool's places from m on, over entries that take no part.
  std::size_t next = used;
  while (listSize >= 2) {
    const std::int16_t a = list[listSize - 1];
    const std::int16_t b = list[listSize - 2];
    listSize -= 2;
    HuffmanNode& inner = tree.nodes[next];
    // Counts are summed in 32 bits, so crafted counts wrap; the wrapped value compares as signed.
    inner.count = static_cast<std::int32_t>(static_cast<std::uint32_t>(tree.nodes[a].count) +
                                            static_cast<std::uint32_t>(tree.nodes[b].count));
    inner.zero = a;
    inner.one = b;
    std::size_t place = listSize;
    while (place > 0 && tree.nodes[list[place - 1]].count < inner.count) --place;
    std::copy_backward(list.begin() + place, list.begin() + listSize, list.begin() + listSize + 1);
    list[place] = static_cast<std::int16_t>(next);
    ++listSize;
    ++next;
  }
  // With m = 0 or 1 the root is node 0, a leaf (with m = 0 it holds entry 0 and its zero count).
  tree.root = used >= 2 ? static_cast<std::int16_t>(next - 1) : 0;
  return tree;
}

}  // namespace quill
