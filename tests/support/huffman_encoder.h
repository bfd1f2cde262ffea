#pragma once
// Crafting compressed blocks for tests: a tree builder of its own, written plainly apart from the
// decoder's, that makes the code words of any stored leaf entries, so tests can write blocks that
// the program's encoder never would (zero counts, wrapping sums, trees deeper than 25 levels,
// entries out of order). Ordinary blocks come from the program's encoder (patch/huffman_encoder.h).

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace quill::test {

struct LeafEntry {
  std::int32_t count;
  std::uint8_t symbol;
};

// Every byte value that occurs in the data, largest count first, ties by byte value.
std::vector<LeafEntry> leafEntriesFor(std::span<const std::uint8_t> data);

// The code word of each symbol that takes part in the tree, as '0'/'1' from the root down.
// When the root is a leaf its symbol has the empty code word. Where two entries share a symbol
// the first one's code word is used.
std::map<std::uint8_t, std::string> codeWords(const std::vector<LeafEntry>& leaves);

// The ordinary block: the program's encoder. Empty data gives L = 0 with one leaf entry of count 0.
std::vector<std::uint8_t> encodeBlock(std::span<const std::uint8_t> data);

// Encodes the data with the tree of the given entries, stored in the given order, whatever their
// counts. Throws std::invalid_argument when a byte of the data has no code word.
std::vector<std::uint8_t> encodeWithLeaves(std::span<const std::uint8_t> data,
                                           const std::vector<LeafEntry>& leaves);

// A block from its parts, written as given: stated length, leaf entries (1..256), stream bytes.
std::vector<std::uint8_t> rawBlock(std::int32_t unpackedLength, const std::vector<LeafEntry>& leaves,
                                   std::span<const std::uint8_t> stream = {});

// Packs code words given as '0'/'1' text into stream bytes, first bit lowest; spaces are ignored.
std::vector<std::uint8_t> packBits(const std::string& bits);

// Fibonacci counts, largest first, on symbols 0, 1, 2, ...: each join makes the tree one level
// deeper, so the last two entries lie count - 1 levels down and entry k (k < count - 1) k + 1.
std::vector<LeafEntry> fibonacciLeaves(std::size_t count);

// Counts stored out of order that build a tree `depth` levels deep (even, 2 at least) from the
// smallest total known, 2^(depth/2 + 1) - 1: (1, 2^k - 1, 1, 2^(k-1) - 1, ..., 1, 3, 1, 1, 1).
std::vector<LeafEntry> outOfOrderLeaves(std::size_t depth);

// All 256 byte values with counts that are not 0, so the tree has 255 inner nodes.
std::vector<LeafEntry> allSymbolLeaves();

}  // namespace quill::test
