#include "patch/huffman_decoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "patch/huffman_tree.h"
#include "patch/patch_error.h"
#include "platform/cancel_token.h"
#include "platform/byte_order.h"

namespace quill {
namespace {

// Code words up to this many bits decode with one table lookup; longer ones finish bit by bit
// from the node the table leads to. 2^11 entries keep the table in the first-level cache.
constexpr unsigned kMaxTableBits = 11;
constexpr std::size_t kWindowBytes = 8;
constexpr unsigned kBitsPerByte = 8;

struct BlockHeader {
  std::int32_t length;
  std::size_t leafCount;
  std::size_t leafTableOffset;
  std::size_t streamOffset;
};

[[noreturn]] void damaged(const std::string& what, std::size_t blockOffset) {
  throw PatchDamagedError("compressed block: " + what, blockOffset);
}

// The header and the leaf table, inside the data; the length within the limits, when given.
BlockHeader readBlockHeader(std::span<const std::uint8_t> data, std::size_t blockOffset, const DecodeLimits* limits) {
  if (blockOffset > data.size() || data.size() - blockOffset < kBlockHeaderSize) {
    damaged("its header runs past the end of the patch data", blockOffset);
  }
  const std::int32_t length = getI32le(&data[blockOffset]);
  if (length < 0) damaged("negative unpacked length " + std::to_string(length), blockOffset);
  if (limits && static_cast<std::size_t>(length) > limits->maxLength) {
    damaged("unpacked length " + std::to_string(length) + " is above the limit of " +
                std::to_string(limits->maxLength) + " bytes, " + limits->reason,
            blockOffset);
  }
  const std::size_t leafCount = std::size_t{data[blockOffset + kBlockLengthFieldSize]} + 1;
  const std::size_t leafTableOffset = blockOffset + kBlockHeaderSize;
  if (data.size() - leafTableOffset < leafCount * kLeafEntrySize) {
    damaged("its table of " + std::to_string(leafCount) + " leaf entries runs past the end of the patch data",
            blockOffset);
  }
  return {length, leafCount, leafTableOffset, leafTableOffset + leafCount * kLeafEntrySize};
}

struct DepthRange {
  unsigned shortest;
  unsigned longest;
};

DepthRange leafDepths(const HuffmanTree& tree) {
  DepthRange range{~0u, 0};
  struct Step {
    std::int16_t node;
    unsigned depth;
  };
  std::array<Step, kMaxHuffmanNodes> stack;
  std::size_t top = 0;
  stack[top++] = {tree.root, 0};
  while (top > 0) {
    const Step step = stack[--top];
    const HuffmanNode& node = tree.nodes[step.node];
    if (node.isLeaf()) {
      range.shortest = std::min(range.shortest, step.depth);
      range.longest = std::max(range.longest, step.depth);
    } else {
      stack[top++] = {node.zero, step.depth + 1};
      stack[top++] = {node.one, step.depth + 1};
    }
  }
  return range;
}

// The block's code tree and its depths; a tree deeper than any real block's is refused.
struct CheckedTree {
  HuffmanTree tree;
  DepthRange depths;
};

CheckedTree checkedTree(std::span<const std::uint8_t> data, const BlockHeader& header, std::size_t blockOffset) {
  CheckedTree checked{buildHuffmanTree(data.subspan(header.leafTableOffset, header.leafCount * kLeafEntrySize),
                                       header.leafCount),
                      {}};
  checked.depths = leafDepths(checked.tree);
  if (checked.depths.longest > kMaxCodeLength) {
    damaged("its code tree is " + std::to_string(checked.depths.longest) + " levels deep, above the limit of " +
                std::to_string(kMaxCodeLength) + " that the counts of any real data keep to",
            blockOffset);
  }
  return checked;
}

void checkCancel(const DecodeLimits& limits) {
  if (limits.cancel && limits.cancel->requested()) throw DecodeCancelled();
}

// A lookup on the next tableBits stream bits (first bit lowest). A code word that fits gives its
// symbol and length; a longer one gives the inner node reached after tableBits bits.
struct TableEntry {
  std::uint16_t value;  // symbol, or node index when length is 0
  std::uint8_t length;
};

class DecodeTable {
 public:
  DecodeTable(const HuffmanTree& tree, unsigned bits) : tree_(tree), bits_(bits) { fill(tree.root, 0, 0); }
  unsigned bits() const { return bits_; }
  const TableEntry& operator[](std::uint64_t index) const { return entries_[index]; }

 private:
  void fill(std::int16_t nodeIndex, unsigned depth, std::uint32_t code) {
    const HuffmanNode& node = tree_.nodes[nodeIndex];
    if (node.isLeaf()) {
      for (std::uint32_t index = code; index < (1u << bits_); index += 1u << depth) {
        entries_[index] = {node.symbol, static_cast<std::uint8_t>(depth)};
      }
    } else if (depth == bits_) {
      entries_[code] = {static_cast<std::uint16_t>(nodeIndex), 0};
    } else {
      fill(node.zero, depth + 1, code);
      fill(node.one, depth + 1, code | (1u << depth));
    }
  }

  const HuffmanTree& tree_;
  unsigned bits_;
  // Not cleared: the tree is full, so fill() writes each of the first 2^bits entries exactly once.
  std::array<TableEntry, std::size_t{1} << kMaxTableBits> entries_;
};

// The stream of one block: reads never leave the patch data, and bits past it read as 0 so that a
// wide window near the end stays harmless. Whether a code word really used them is checked on
// the bit position.
class BitStream {
 public:
  explicit BitStream(std::span<const std::uint8_t> bytes)
      : bytes_(bytes), totalBits_(std::uint64_t{bytes.size()} * kBitsPerByte) {}

  std::uint64_t totalBits() const { return totalBits_; }

  // At least 57 bits starting at bit position p, first bit lowest.
  std::uint64_t window(std::uint64_t p) const {
    const std::size_t first = static_cast<std::size_t>(p / kBitsPerByte);
    std::uint64_t value = 0;
    if (first < bytes_.size() && bytes_.size() - first >= kWindowBytes) {
      value = std::uint64_t{getU32le(&bytes_[first])} | (std::uint64_t{getU32le(&bytes_[first + 4])} << 32);
    } else {
      for (std::size_t i = 0; i < kWindowBytes && first + i < bytes_.size(); ++i) {
        value |= std::uint64_t{bytes_[first + i]} << (kBitsPerByte * i);
      }
    }
    return value >> (p % kBitsPerByte);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t totalBits_;
};

[[noreturn]] void streamEnds(std::int32_t length, std::size_t blockOffset) {
  damaged("its bit stream ends before the " + std::to_string(length) + " bytes it holds are decoded",
          blockOffset);
}

// Every code word takes at least the shortest depth: a stream too short for L of them is refused
// before anything is decoded (a lone leaf reads no bit at all). So a block of two or more leaves
// never states more than 8 output bytes per byte of stream the patch has left.
void checkStreamHoldsEveryByte(const BlockHeader& header, const CheckedTree& checked, std::uint64_t streamBits,
                               std::size_t blockOffset) {
  const HuffmanTree& tree = checked.tree;
  if (!tree.nodes[tree.root].isLeaf() &&
      std::uint64_t{static_cast<std::uint32_t>(header.length)} * checked.depths.shortest > streamBits) {
    streamEnds(header.length, blockOffset);
  }
}

static_assert(kMaxCodeLength <= 64 - (kBitsPerByte - 1), "a code word's rest must fit one window");

}  // namespace

std::size_t checkBlockHeader(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                             const DecodeLimits& limits) {
  const BlockHeader header = readBlockHeader(patchData, blockOffset, &limits);
  const CheckedTree checked = checkedTree(patchData, header, blockOffset);
  checkStreamHoldsEveryByte(header, checked, std::uint64_t{patchData.size() - header.streamOffset} * kBitsPerByte,
                            blockOffset);
  return header.streamOffset;
}

std::optional<RepeatedSymbol> repeatedSymbolOf(std::span<const std::uint8_t> patchData, std::size_t blockOffset) {
  const BlockHeader header = readBlockHeader(patchData, blockOffset, nullptr);
  // Fewer than two entries take part when there is one, or when entry 0 or entry 1 counts 0
  // (the first zero count ends the list); the tree is then node 0 alone, entry 0's symbol.
  const auto countOf = [&](std::size_t entry) {
    return getI32le(&patchData[header.leafTableOffset + entry * kLeafEntrySize]);
  };
  if (header.leafCount >= 2 && countOf(0) != 0 && countOf(1) != 0) return std::nullopt;
  return RepeatedSymbol{patchData[header.leafTableOffset + kLeafSymbolOffset], static_cast<std::uint32_t>(header.length)};
}

// What a decoder keeps between pieces: the block's tree and table, and where the stream stands.
// Held behind a pointer so that the table's reference to the tree stays put when the decoder moves.
struct BlockDecoder::State {
  State(std::span<const std::uint8_t> patchData, std::size_t blockOffset, const DecodeLimits& decodeLimits)
      : limits(decodeLimits),
        offset(blockOffset),
        header(readBlockHeader(patchData, blockOffset, &decodeLimits)),
        checked(checkedTree(patchData, header, blockOffset)),
        stream(patchData.subspan(header.streamOffset)),
        table(checked.tree, std::min(kMaxTableBits, checked.depths.longest)) {}

  DecodeLimits limits;
  std::size_t offset;
  BlockHeader header;
  CheckedTree checked;
  BitStream stream;
  DecodeTable table;
  std::uint64_t bitPosition = 0;
  std::size_t produced = 0;
  std::size_t nextCancelCheck = 0;
};

BlockDecoder::BlockDecoder(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                           const DecodeLimits& limits)
    : state_(std::make_unique<State>(patchData, blockOffset, limits)) {
  checkStreamHoldsEveryByte(state_->header, state_->checked, state_->stream.totalBits(), blockOffset);
}

BlockDecoder::~BlockDecoder() = default;
BlockDecoder::BlockDecoder(BlockDecoder&&) noexcept = default;
BlockDecoder& BlockDecoder::operator=(BlockDecoder&&) noexcept = default;

std::size_t BlockDecoder::length() const { return static_cast<std::size_t>(state_->header.length); }

std::size_t BlockDecoder::remaining() const { return length() - state_->produced; }

void BlockDecoder::decodeInto(std::span<std::uint8_t> output) {
  State& state = *state_;
  if (output.size() > remaining()) throw std::out_of_range("more bytes asked of a compressed block than it holds");
  const HuffmanTree& tree = state.checked.tree;
  const HuffmanNode& root = tree.nodes[tree.root];
  const std::size_t count = output.size();
  if (root.isLeaf()) {
    // L copies of one symbol, no bit read: filled a piece at a time so that a cancel is seen.
    for (std::size_t done = 0; done < count;) {
      checkCancel(state.limits);
      const std::size_t piece = std::min(count - done, kCancelCheckInterval);
      std::fill_n(output.data() + done, piece, root.symbol);
      done += piece;
    }
    state.produced += count;
    return;
  }

  const BitStream& stream = state.stream;
  const DecodeTable& table = state.table;
  const unsigned tableBits = table.bits();
  const std::uint64_t mask = (std::uint64_t{1} << tableBits) - 1;
  const std::int32_t length = state.header.length;
  std::uint8_t* out = output.data();
  std::size_t produced = 0;
  std::uint64_t p = state.bitPosition;
  while (produced < count) {
    if (p > stream.totalBits()) streamEnds(length, state.offset);
    if (state.produced + produced >= state.nextCancelCheck) {
      checkCancel(state.limits);
      state.nextCancelCheck = state.produced + produced + kCancelCheckInterval;
    }
    std::uint64_t window = stream.window(p);
    unsigned available = 64 - static_cast<unsigned>(p % kBitsPerByte);
    do {
      const TableEntry entry = table[window & mask];
      if (entry.length == 0) {
        // A code word longer than the table: walk on from its node one bit at a time, through a
        // fresh window, which holds the rest of any code word (at most kMaxCodeLength bits).
        p += tableBits;
        std::uint64_t rest = stream.window(p);
        std::int16_t node = static_cast<std::int16_t>(entry.value);
        while (!tree.nodes[node].isLeaf()) {
          node = (rest & 1u) ? tree.nodes[node].one : tree.nodes[node].zero;
          rest >>= 1;
          ++p;
        }
        if (p > stream.totalBits()) streamEnds(length, state.offset);
        out[produced++] = tree.nodes[node].symbol;
        break;
      }
      out[produced++] = static_cast<std::uint8_t>(entry.value);
      window >>= entry.length;
      p += entry.length;
      available -= entry.length;
    } while (available >= tableBits && produced < count);
  }
  if (p > stream.totalBits()) streamEnds(length, state.offset);
  state.bitPosition = p;
  state.produced += count;
}

std::vector<std::uint8_t> decodeBlock(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                                      const DecodeLimits& limits) {
  BlockDecoder decoder(patchData, blockOffset, limits);
  std::vector<std::uint8_t> output(decoder.length());
  decoder.decodeInto(output);
  return output;
}

}  // namespace quill
