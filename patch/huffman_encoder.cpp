#include "patch/huffman_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "patch/huffman_decoder.h"
#include "patch/huffman_tree.h"
#include "platform/byte_order.h"

namespace quill {
namespace {

constexpr std::size_t kSymbolCount = 256;
constexpr unsigned kBitsPerByte = 8;

using ByteCounts = std::array<std::uint64_t, kSymbolCount>;

// Four tables, so that runs of one byte value do not wait on the same counter.
ByteCounts countBytes(std::span<const std::uint8_t> data) {
  std::array<std::array<std::uint32_t, kSymbolCount>, 4> partial{};
  const std::size_t whole = data.size() / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4) {
    ++partial[0][data[i]];
    ++partial[1][data[i + 1]];
    ++partial[2][data[i + 2]];
    ++partial[3][data[i + 3]];
  }
  for (std::size_t i = whole; i < data.size(); ++i) ++partial[0][data[i]];
  ByteCounts counts{};
  for (std::size_t symbol = 0; symbol < kSymbolCount; ++symbol) {
    counts[symbol] = std::uint64_t{partial[0][symbol]} + partial[1][symbol] + partial[2][symbol] +
                     partial[3][symbol];
  }
  return counts;
}

struct CodeWord {
  std::uint32_t bits = 0;  // the root's decision in the lowest bit, as the stream stores it
  unsigned length = 0;
};

using CodeBook = std::array<CodeWord, kSymbolCount>;

// Gives the length of the longest code word.
unsigned collectCodeWords(const HuffmanTree& tree, CodeBook& book) {
  struct Step {
    std::int16_t node;
    unsigned depth;
    std::uint32_t bits;
  };
  std::array<Step, kMaxHuffmanNodes> stack;
  std::size_t top = 0;
  stack[top++] = {tree.root, 0, 0};
  unsigned longest = 0;
  while (top > 0) {
    const Step step = stack[--top];
    const HuffmanNode& node = tree.nodes[step.node];
    if (node.isLeaf()) {
      book[node.symbol] = {step.bits, step.depth};
      longest = std::max(longest, step.depth);
    } else if (step.depth >= 32) {
      // Deeper than a code word can be written; the caller scales the counts down and tries again.
      return step.depth + 1;
    } else {
      stack[top++] = {node.zero, step.depth + 1, step.bits};
      stack[top++] = {node.one, step.depth + 1, step.bits | (1u << step.depth)};
    }
  }
  return longest;
}

struct LeafChoice {
  std::uint8_t symbol;
  std::uint64_t count;
};

// Writes the leaf table for the counts shifted right by `shift` (never below 1) into `table`.
void writeLeafTable(const std::vector<LeafChoice>& leaves, unsigned shift, std::uint8_t* table) {
  for (std::size_t k = 0; k < leaves.size(); ++k) {
    const std::uint64_t count = std::max<std::uint64_t>(1, leaves[k].count >> shift);
    putU32le(table + k * kLeafEntrySize, static_cast<std::uint32_t>(count));
    table[k * kLeafEntrySize + kLeafSymbolOffset] = leaves[k].symbol;
  }
}

// Collects code bits into 32-bit words, first bit lowest, and stores each full word.
class BitPacker {
 public:
  explicit BitPacker(std::uint8_t* out) : out_(out) {}

  void put(CodeWord code) {
    pending_ |= std::uint64_t{code.bits} << pendingBits_;
    pendingBits_ += code.length;
    if (pendingBits_ >= 32) {
      putU32le(out_, static_cast<std::uint32_t>(pending_));
      out_ += 4;
      pending_ >>= 32;
      pendingBits_ -= 32;
    }
  }

  void finish() {
    for (; pendingBits_ > 0; pendingBits_ = pendingBits_ > kBitsPerByte ? pendingBits_ - kBitsPerByte : 0) {
      *out_++ = static_cast<std::uint8_t>(pending_);
      pending_ >>= kBitsPerByte;
    }
  }

 private:
  std::uint8_t* out_;
  std::uint64_t pending_ = 0;
  unsigned pendingBits_ = 0;
};

}  // namespace

void appendEncodedBlock(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
  if (data.size() > static_cast<std::size_t>(kMaxUnpackedLength)) {
    throw std::length_error("a compressed block holds at most " + std::to_string(kMaxUnpackedLength) +
                            " bytes, not " + std::to_string(data.size()));
  }
  const ByteCounts counts = countBytes(data);
  std::vector<LeafChoice> leaves;
  for (std::size_t symbol = 0; symbol < kSymbolCount; ++symbol) {
    if (counts[symbol] != 0) leaves.push_back({static_cast<std::uint8_t>(symbol), counts[symbol]});
  }
  // Largest count first: the tree builder reads the stored order as sorted. Equal counts stay in
  // byte order.
  std::stable_sort(leaves.begin(), leaves.end(),
                   [](const LeafChoice& x, const LeafChoice& y) { return x.count > y.count; });
  // Empty data still stores one leaf entry; its count of 0 makes no tree.
  const std::size_t leafCount = std::max<std::size_t>(leaves.size(), 1);

  const std::size_t blockStart = out.size();
  const std::size_t leafTableOffset = blockStart + kBlockHeaderSize;
  out.resize(leafTableOffset + leafCount * kLeafEntrySize, 0);
  putU32le(&out[blockStart], static_cast<std::uint32_t>(data.size()));
  out[blockStart + kBlockLengthFieldSize] = static_cast<std::uint8_t>(leafCount - 1);
  if (leaves.empty()) return;

  // Halving every count flattens the tree; a few rounds at most bring the deepest leaf up.
  CodeBook book{};
  for (unsigned shift = 0;; ++shift) {
    writeLeafTable(leaves, shift, &out[leafTableOffset]);
    const HuffmanTree tree =
        buildHuffmanTree(std::span<const std::uint8_t>(out).subspan(leafTableOffset), leafCount);
    book = {};
    if (collectCodeWords(tree, book) <= kMaxCodeWordBits) break;
  }

  std::uint64_t streamBits = 0;
  for (const LeafChoice& leaf : leaves) streamBits += leaf.count * book[leaf.symbol].length;
  const std::size_t streamOffset = out.size();
  const auto streamBytes = static_cast<std::size_t>((streamBits + kBitsPerByte - 1) / kBitsPerByte);
  // Room for the packer's last whole word, trimmed afterwards.
  out.resize(streamOffset + streamBytes + 4, 0);
  BitPacker packer(&out[streamOffset]);
  for (const std::uint8_t byte : data) packer.put(book[byte]);
  packer.finish();
  out.resize(streamOffset + streamBytes);
}

std::vector<std::uint8_t> encodeBlock(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> block;
  appendEncodedBlock(block, data);
  return block;
}

}  // namespace quill
