/*
 * Builds blocks on the test side. buildTree turns stored leaf entries into a tree, collectCodes
 * walks it into '0'/'1' code words, and BitWriter packs those strings lowest bit first. rawBlock
 * then puts the stream behind the stated length, the leaf count byte and the leaf entries. Helpers
 * also make leaf lists of chosen shapes, and encodeBlock hands ordinary data to the program's
 * encoder.
 */
#include "support/huffman_encoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "patch/huffman_encoder.h"
#include "platform/byte_order.h"

namespace quill::test {
namespace {

constexpr std::size_t kMaxLeaves = 256;
// A leaf entry is a little-endian u32 count followed by the symbol byte.
constexpr std::size_t kLeafEntryBytes = 5;

// Nodes live in one vector and refer to each other by index; a node without a zero child is a
// leaf, and inner nodes always get both children.
struct EncoderNode {
  std::int32_t count = 0;
  std::uint8_t symbol = 0;
  std::optional<std::size_t> zero;
  std::optional<std::size_t> one;
};

// The same procedure as the decoder's, written plainly: join the last two of the list (the last
// as zero child), put the new node behind the first node from the tail whose count is >= its own.
std::vector<EncoderNode> buildTree(const std::vector<LeafEntry>& leaves, std::size_t& root) {
  std::vector<EncoderNode> nodes;
  std::vector<std::size_t> list;
  for (const LeafEntry& leaf : leaves) {
    // Entries from the first zero count on, and any past 256, take no part in the tree, so their
    // symbols get no code word.
    if (leaf.count == 0 || list.size() == kMaxLeaves) break;
    list.push_back(nodes.size());
    nodes.push_back({leaf.count, leaf.symbol, std::nullopt, std::nullopt});
  }
  // With fewer than two usable entries the tree is a single leaf carrying the first stored symbol,
  // even one of count 0, and its code word is empty.
  if (list.size() < 2) {
    root = 0;
    return {EncoderNode{0, leaves.front().symbol, std::nullopt, std::nullopt}};
  }
  // Each pass takes two nodes off and puts one back, so n leaves make n - 1 inner nodes.
  while (list.size() >= 2) {
    const std::size_t a = list.back();
    list.pop_back();
    const std::size_t b = list.back();
    list.pop_back();
    // The sum wraps in unsigned arithmetic rather than overflowing; e.g. two counts of 0x7FFFFFFF
    // give -2.
    const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(nodes[a].count) +
                                               static_cast<std::uint32_t>(nodes[b].count));
    nodes.push_back({sum, 0, a, b});
    std::size_t place = list.size();
    while (place > 0 && nodes[list[place - 1]].count < sum) --place;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), nodes.size() - 1);
  }
  root = list.front();
  return nodes;
}

void collectCodes(const std::vector<EncoderNode>& nodes, std::size_t node, const std::string& prefix,
                  std::map<std::uint8_t, std::string>& codes) {
  if (!nodes[node].zero) {
    // try_emplace keeps the first code word when two leaves share a symbol.
    codes.try_emplace(nodes[node].symbol, prefix);
    return;
  }
  collectCodes(nodes, *nodes[node].zero, prefix + '0', codes);
  collectCodes(nodes, *nodes[node].one, prefix + '1', codes);
}

class BitWriter {
 public:
  void put(bool bit) {
    // A fresh zero byte starts at every eighth bit, so the unused high bits of the last byte stay
    // 0.
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << (bitCount_ % 8)));
    ++bitCount_;
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bitCount_ = 0;
};

}  // namespace

std::vector<LeafEntry> leafEntriesFor(std::span<const std::uint8_t> data) {
  std::array<std::int32_t, kMaxLeaves> counts{};
  for (std::uint8_t byte : data) ++counts[byte];
  std::vector<LeafEntry> leaves;
  for (std::size_t symbol = 0; symbol < kMaxLeaves; ++symbol) {
    if (counts[symbol] != 0) leaves.push_back({counts[symbol], static_cast<std::uint8_t>(symbol)});
  }
  // stable_sort keeps the ascending byte order among equal counts.
  std::stable_sort(leaves.begin(), leaves.end(),
                   [](const LeafEntry& x, const LeafEntry& y) { return x.count > y.count; });
  return leaves;
}

std::map<std::uint8_t, std::string> codeWords(const std::vector<LeafEntry>& leaves) {
  if (leaves.empty()) throw std::invalid_argument("a block holds at least one leaf entry");
  std::size_t root = 0;
  const std::vector<EncoderNode> nodes = buildTree(leaves, root);
  std::map<std::uint8_t, std::string> codes;
  collectCodes(nodes, root, "", codes);
  return codes;
}

std::vector<std::uint8_t> encodeBlock(std::span<const std::uint8_t> data) { return quill::encodeBlock(data); }

std::vector<std::uint8_t> encodeWithLeaves(std::span<const std::uint8_t> data,
                                           const std::vector<LeafEntry>& leaves) {
  const std::map<std::uint8_t, std::string> codes = codeWords(leaves);
  BitWriter writer;
  for (std::uint8_t byte : data) {
    const auto code = codes.find(byte);
    // Bytes left out of the tree, behind a zero count or past 256 entries, have no code word.
    if (code == codes.end()) {
      throw std::invalid_argument("byte " + std::to_string(byte) + " has no code word in this tree");
    }
    for (char bit : code->second) writer.put(bit == '1');
  }
  return rawBlock(static_cast<std::int32_t>(data.size()), leaves, writer.take());
}

std::vector<std::uint8_t> rawBlock(std::int32_t unpackedLength, const std::vector<LeafEntry>& leaves,
                                   std::span<const std::uint8_t> stream) {
  if (leaves.empty() || leaves.size() > kMaxLeaves) {
    throw std::invalid_argument("a block holds 1 to 256 leaf entries");
  }
  // Five header bytes, then 5 per leaf; e.g. 3 leaves place the stream at byte 20.
  std::vector<std::uint8_t> block(5 + kLeafEntryBytes * leaves.size());
  putU32le(block.data(), static_cast<std::uint32_t>(unpackedLength));
  // The count is stored minus one, so 256 leaves fit in one byte.
  block[4] = static_cast<std::uint8_t>(leaves.size() - 1);
  for (std::size_t k = 0; k < leaves.size(); ++k) {
    std::uint8_t* entry = &block[5 + kLeafEntryBytes * k];
    putU32le(entry, static_cast<std::uint32_t>(leaves[k].count));
    entry[4] = leaves[k].symbol;
  }
  block.insert(block.end(), stream.begin(), stream.end());
  return block;
}

std::vector<std::uint8_t> packBits(const std::string& bits) {
  BitWriter writer;
  for (char bit : bits) {
    // Any character but '0' and '1' is skipped.
    if (bit == '0' || bit == '1') writer.put(bit == '1');
  }
  return writer.take();
}

std::vector<LeafEntry> fibonacciLeaves(std::size_t count) {
  std::vector<std::int32_t> counts{1, 1};
  while (counts.size() < count) counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
  counts.resize(count);
  // Reversed so the largest count is first; e.g. count 4 gives 3, 2, 1, 1.
  std::reverse(counts.begin(), counts.end());
  std::vector<LeafEntry> leaves;
  for (std::size_t k = 0; k < count; ++k) leaves.push_back({counts[k], static_cast<std::uint8_t>(k)});
  return leaves;
}

std::vector<LeafEntry> outOfOrderLeaves(std::size_t depth) {
  std::vector<std::int32_t> counts;
  // e.g. depth 6 gives j = 3 and 2, so 1, 7, 1, 3, then 1, 1, 1, a total of 15 = 2^4 - 1; below
  // depth 4 the loop does not run.
  for (std::size_t j = depth / 2; j >= 2; --j) {
    counts.push_back(1);
    counts.push_back(static_cast<std::int32_t>((std::int64_t{1} << j) - 1));
  }
  counts.insert(counts.end(), {1, 1, 1});
  std::vector<LeafEntry> leaves;
  for (std::size_t k = 0; k < counts.size(); ++k) leaves.push_back({counts[k], static_cast<std::uint8_t>(k)});
  return leaves;
}

std::vector<LeafEntry> allSymbolLeaves() {
  std::vector<LeafEntry> leaves;
  for (std::size_t symbol = 0; symbol < kMaxLeaves; ++symbol) {
    // Descending but with many ties, so the tree is neither a chain nor trivially balanced.
    leaves.push_back({static_cast<std::int32_t>(1000 - 3 * (symbol / 4)), static_cast<std::uint8_t>(symbol)});
  }
  return leaves;
}

}  // namespace quill::test
