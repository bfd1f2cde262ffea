#include "patch/huffman_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "patch/huffman_decoder.h"
#include "platform/byte_order.h"
#include "support/huffman_encoder.h"
#include "support/translation_fixtures.h"

namespace quill {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The leaf entries as the block stores them.
std::vector<test::LeafEntry> storedLeaves(const Bytes& block) {
  std::vector<test::LeafEntry> leaves;
  const std::size_t count = std::size_t{block[kBlockLengthFieldSize]} + 1;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t* entry = &block[kBlockHeaderSize + k * kLeafEntrySize];
    leaves.push_back({getI32le(entry), entry[kLeafSymbolOffset]});
  }
  return leaves;
}

std::size_t longestCodeWord(const Bytes& block) {
  std::size_t longest = 0;
  for (const auto& [symbol, code] : test::codeWords(storedLeaves(block))) longest = std::max(longest, code.size());
  return longest;
}

// Counts that grow like Fibonacci numbers make a chain of a tree: symbol k at depth k + 1.
Bytes fibonacciData(std::size_t symbols) {
  std::vector<std::size_t> counts{1, 1};
  while (counts.size() < symbols) counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
  Bytes data;
  for (std::size_t k = 0; k < symbols; ++k) data.insert(data.end(), counts[symbols - 1 - k], static_cast<std::uint8_t>(k));
  std::shuffle(data.begin(), data.end(), std::mt19937(7));
  return data;
}

struct EncodeCase {
  std::string name;
  Bytes data;
};

std::vector<EncodeCase> encodeCases() {
  std::mt19937 random(16);
  Bytes allValues;
  for (int round = 0; round < 3; ++round) {
    for (int value = 0; value < 256; ++value) allValues.push_back(static_cast<std::uint8_t>(value));
  }
  Bytes uniform(5000);
  for (auto& byte : uniform) byte = static_cast<std::uint8_t>(random());
  return {
      {"empty", {}},
      {"one byte", {0x42}},
      {"one value repeated", Bytes(1000, 'z')},
      {"two values", bytesOf("abbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")},
      {"every byte value", allValues},
      {"uniform random", uniform},
      {"text-like", test::textLikeFile(random, 20000)},
      {"executable-like", test::executableLikeFile(random, 20000)},
      // Byte counts that would make code words of up to 31 bits: the encoder flattens the tree.
      {"counts deeper than 25 levels", fibonacciData(32)},
  };
}

TEST(HuffmanEncoder, BlocksDecodeToTheirDataWithCodeWordsOfAtMost25Bits) {
  for (const EncodeCase& c : encodeCases()) {
    SCOPED_TRACE(c.name);
    Bytes block = encodeBlock(c.data);
    // Exactly as long as its code words: the decoder must not need bytes past the block.
    block.shrink_to_fit();
    EXPECT_EQ(decodeBlock(block, 0), c.data);
    EXPECT_LE(longestCodeWord(block), kMaxCodeWordBits);
    EXPECT_EQ(getI32le(block.data()), static_cast<std::int32_t>(c.data.size()));
  }
}

// The plain, separately written tree builder of the test support gives the same code words for
// the leaf entries the encoder stored, so the stream is exactly what it would write.
TEST(HuffmanEncoder, StreamMatchesTheIndependentTreeBuilder) {
  for (const EncodeCase& c : encodeCases()) {
    if (c.data.empty()) continue;
    SCOPED_TRACE(c.name);
    const Bytes block = encodeBlock(c.data);
    EXPECT_EQ(test::encodeWithLeaves(c.data, storedLeaves(block)), block);
  }
}

TEST(HuffmanEncoder, StoresByteCountsLargestFirstAndScalesThemOnlyWhenTooDeep) {
  const Bytes block = encodeBlock(bytesOf("abracadabra"));
  const std::vector<test::LeafEntry> leaves = storedLeaves(block);
  ASSERT_EQ(leaves.size(), 5u);
  const std::vector<std::pair<std::int32_t, std::uint8_t>> expected = {{5, 'a'}, {2, 'b'}, {2, 'r'}, {1, 'c'}, {1, 'd'}};
  for (std::size_t k = 0; k < leaves.size(); ++k) {
    EXPECT_EQ(leaves[k].count, expected[k].first);
    EXPECT_EQ(leaves[k].symbol, expected[k].second);
  }
  // 25 levels still fit as they are: Fibonacci counts over 26 symbols reach exactly 25 bits.
  EXPECT_EQ(longestCodeWord(encodeBlock(fibonacciData(26))), 25u);
  const Bytes deep = encodeBlock(fibonacciData(32));
  EXPECT_LT(storedLeaves(deep).front().count, 2178309);  // the most frequent byte's true count
}

TEST(HuffmanEncoder, EmptyDataIsOneLeafEntryOfCountZero) {
  EXPECT_EQ(encodeBlock({}), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(HuffmanEncoder, AppendsBehindWhatTheBufferHolds) {
  Bytes out = {1, 2, 3};
  appendEncodedBlock(out, bytesOf("hello, hello"));
  EXPECT_EQ(decodeBlock(out, 3), bytesOf("hello, hello"));
}

}  // namespace
}  // namespace quill
