#include "patch/huffman_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "patch/patch_error.h"
#include "support/huffman_encoder.h"

namespace quill {
namespace {

using test::LeafEntry;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The block placed after some unrelated bytes so that it ends in the last byte of an allocation of
// exactly this size: a decoder that reads a wide window past its last code bit would leave it.
struct PlacedBlock {
  std::vector<std::uint8_t> data;
  std::size_t offset;
};

PlacedBlock placeAtEnd(const std::vector<std::uint8_t>& block, std::size_t lead = 7) {
  std::vector<std::uint8_t> data(lead, 0xA5);
  data.insert(data.end(), block.begin(), block.end());
  data.shrink_to_fit();
  return {std::move(data), lead};
}

std::vector<std::uint8_t> decodePlaced(const std::vector<std::uint8_t>& block) {
  const PlacedBlock placed = placeAtEnd(block);
  return decodeBlock(placed.data, placed.offset);
}

// The abracadabra block exactly as the format lays it out: 33 bytes, stream BA 35 3A.
const std::vector<std::uint8_t> kAbracadabraBlock = {
    0x0B, 0x00, 0x00, 0x00, 0x04,                                // L = 11, n = 5
    0x05, 0x00, 0x00, 0x00, 0x61, 0x02, 0x00, 0x00, 0x00, 0x62,  // a 5, b 2
    0x02, 0x00, 0x00, 0x00, 0x72, 0x01, 0x00, 0x00, 0x00, 0x63,  // r 2, c 1
    0x01, 0x00, 0x00, 0x00, 0x64,                                // d 1
    0xBA, 0x35, 0x3A};

struct DecodeCase {
  std::string name;
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> expected;
};

std::vector<DecodeCase> decodeCases() {
  return {
      // Nothing of the stream is read: there is none.
      {"empty block", test::rawBlock(0, {{5, 'a'}, {3, 'b'}}), {}},
      {"one leaf entry reads no bits", test::rawBlock(4, {{7, 'q'}}), bytesOf("qqqq")},
      {"first count 0 makes entry 0 the root", test::rawBlock(3, {{0, 'z'}, {5, 'a'}, {3, 'b'}}),
       bytesOf("zzz")},
      // c and d take no part (b = 0, a = 1), and the stream still starts after all four entries.
      {"zero count ends the list",
       test::rawBlock(4, {{3, 'a'}, {2, 'b'}, {0, 'c'}, {9, 'd'}}, test::packBits("1 0 0 1")),
       bytesOf("abba")},
      {"ties: z = 00, y = 01, x = 1",
       test::rawBlock(5, {{2, 'x'}, {1, 'y'}, {1, 'z'}}, test::packBits("00 01 1 1 00")), bytesOf("zyxxz")},
      {"abracadabra", kAbracadabraBlock, bytesOf("abracadabra")},
      // c + b wraps to -2^31, so the new node goes behind a instead of becoming the head:
      // a = 1, c = 00, b = 01 (without the wrap it would be a = 0, c = 10, b = 11).
      {"inner counts wrap in 32 bits",
       test::rawBlock(3, {{0x7FFFFFFF, 'a'}, {0x7FFFFFFF, 'b'}, {1, 'c'}}, test::packBits("1 01 00")),
       bytesOf("abc")},
      {"counts need not be in descending order",
       test::encodeWithLeaves(bytesOf("cabbage"), {{1, 'a'}, {2, 'b'}, {3, 'c'}, {4, 'e'}, {5, 'g'}}),
       bytesOf("cabbage")},
  };
}

TEST(HuffmanDecoder, DecodesCraftedBlocks) {
  for (const DecodeCase& c : decodeCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeBlock(c.block, 0), c.expected);
    EXPECT_EQ(decodePlaced(c.block), c.expected);
  }
}

TEST(HuffmanDecoder, TestEncoderWritesTheAbracadabraBlock) {
  EXPECT_EQ(test::encodeBlock(bytesOf("abracadabra")), kAbracadabraBlock);
  const std::map<std::uint8_t, std::string> expected = {
      {'a', "0"}, {'b', "10"}, {'r', "111"}, {'d', "1100"}, {'c', "1101"}};
  EXPECT_EQ(test::codeWords(test::leafEntriesFor(bytesOf("abracadabra"))), expected);
}

TEST(HuffmanDecoder, AllTwoHundredFiftySixSymbolsTakePart) {
  const std::vector<LeafEntry> leaves = test::allSymbolLeaves();
  ASSERT_EQ(test::codeWords(leaves).size(), 256u);
  std::vector<std::uint8_t> data;
  for (int round = 0; round < 3; ++round) {
    for (int symbol = 255; symbol >= 0; --symbol) data.push_back(static_cast<std::uint8_t>(symbol));
  }
  EXPECT_EQ(decodePlaced(test::encodeWithLeaves(data, leaves)), data);
}

// Fibonacci counts make a chain: entry k lies k + 1 levels down, the last entry count - 1.
struct DeepCase {
  std::size_t leafCount;
  std::uint8_t deepSymbol;
  std::size_t deepLength;
};

TEST(HuffmanDecoder, DecodesLongCodeWordsAtEveryBitOffset) {
  for (const DeepCase& c : {DeepCase{26, 25, 25}, DeepCase{31, 30, 30}, DeepCase{40, 39, 39}}) {
    const std::vector<LeafEntry> leaves = test::fibonacciLeaves(c.leafCount);
    const auto codes = test::codeWords(leaves);
    ASSERT_EQ(codes.at(c.deepSymbol).size(), c.deepLength);
    for (std::uint8_t lead = 0; lead < 8; ++lead) {
      // Symbol `lead` has a code word of lead + 1 bits; symbol 0 has one bit.
      std::vector<std::uint8_t> data;
      if (lead > 0) data.push_back(static_cast<std::uint8_t>(lead - 1));
      data.push_back(c.deepSymbol);
      data.push_back(0);
      data.push_back(c.deepSymbol);
      SCOPED_TRACE("code word of " + std::to_string(c.deepLength) + " bits at bit " + std::to_string(lead));
      EXPECT_EQ(decodePlaced(test::encodeWithLeaves(data, leaves)), data);
    }
  }
}

TEST(HuffmanDecoder, TwentyFiveBitCodeWordStartingAtBitSeven) {
  const std::vector<LeafEntry> leaves = test::fibonacciLeaves(26);
  const auto codes = test::codeWords(leaves);
  ASSERT_EQ(codes.at(6).size(), 7u);
  ASSERT_EQ(codes.at(25).size(), 25u);
  const std::vector<std::uint8_t> data = {6, 25};
  EXPECT_EQ(decodePlaced(test::encodeWithLeaves(data, leaves)), data);
}

TEST(HuffmanDecoder, CheckBlockHeaderReturnsTheStreamStart) {
  const PlacedBlock placed = placeAtEnd(kAbracadabraBlock);
  EXPECT_EQ(checkBlockHeader(placed.data, placed.offset), placed.offset + 30);
  // The largest length passes; it is not allocated here.
  const std::vector<std::uint8_t> largest = test::rawBlock(kMaxUnpackedLength, {{1, 'a'}});
  EXPECT_EQ(checkBlockHeader(largest, 0), 10u);
}

struct FaultCase {
  std::string name;
  std::vector<std::uint8_t> data;
  std::size_t blockOffset;
  std::string detail;  // part of the error's detail
  bool headerFault;    // checkBlockHeader finds it too
};

// Erase, not resize: resize has a growing path, which GCC's sanitizer build warns about.
std::vector<std::uint8_t> withoutLast(std::vector<std::uint8_t> bytes, std::size_t count = 1) {
  bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(std::min(count, bytes.size())), bytes.end());
  return bytes;
}

std::vector<FaultCase> faultCases() {
  const std::vector<LeafEntry> deep = test::fibonacciLeaves(31);
  const std::vector<std::uint8_t> deepSymbol = {30};
  return {
      {"block offset past the data", bytesOf("abc"), 9, "header runs past", true},
      {"header cut short", {0x01, 0x00, 0x00, 0x00}, 0, "header runs past", true},
      {"leaf table cut short", withoutLast(test::rawBlock(2, {{1, 'a'}, {1, 'b'}, {1, 'c'}})), 0,
       "table of 3 leaf entries runs past", true},
      {"negative length", test::rawBlock(-1, {{1, 'a'}}), 0, "negative unpacked length -1", true},
      {"stream ends early", withoutLast(kAbracadabraBlock), 0, "bit stream ends before the 11 bytes", false},
      {"stream missing", withoutLast(kAbracadabraBlock, 3), 0, "bit stream ends", true},
      // The last code word needs 30 bits and only 24 remain: found while walking bit by bit.
      {"long code word cut short", withoutLast(test::encodeWithLeaves(deepSymbol, deep)), 0,
       "bit stream ends", false},
      // x x z z z fill the one stream byte; zero bits past it would decode as another z.
      {"zero bits past the data are not code words",
       test::rawBlock(6, {{2, 'x'}, {1, 'y'}, {1, 'z'}}, test::packBits("1 1 00 00 00")), 0,
       "bit stream ends", false},
      // Refused before 2 GiB are allocated: 2 bytes cannot hold that many code words, since every
      // code word of a tree of two or more leaves takes a bit at least.
      {"huge length with a tiny stream",
       test::rawBlock(kMaxUnpackedLength, {{2, 'x'}, {1, 'y'}, {1, 'z'}}, test::packBits("1111 1111 1111")),
       0, "bit stream ends", true},
  };
}

void expectDamaged(const FaultCase& c, const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const PatchDamagedError& error) {
    EXPECT_EQ(error.offset(), c.blockOffset);
    EXPECT_NE(error.detail().find(c.detail), std::string::npos) << error.detail();
  }
}

TEST(HuffmanDecoder, DamagedBlocksThrowNamingTheBlock) {
  for (const FaultCase& c : faultCases()) {
    SCOPED_TRACE(c.name);
    expectDamaged(c, [&] { decodeBlock(c.data, c.blockOffset); });
    if (c.headerFault) {
      expectDamaged(c, [&] { checkBlockHeader(c.data, c.blockOffset); });
    } else {
      EXPECT_NO_THROW(checkBlockHeader(c.data, c.blockOffset));  // only decoding finds stream faults
    }
  }
}

// Random data of random lengths and distributions, encoded by the test-side encoder, decodes to
// itself, wherever the block lies in the data.
TEST(HuffmanDecoder, RoundTripsRandomData) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    const std::size_t length =
        std::uniform_int_distribution<std::size_t>(0, round % 10 == 0 ? 60000 : 2000)(random);
    const int alphabet = std::uniform_int_distribution<int>(1, 256)(random);
    const double skew = std::uniform_real_distribution<double>(0.0, 0.9)(random);
    std::geometric_distribution<int> skewed(1.0 - skew);
    std::vector<std::uint8_t> data(length);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(skewed(random) % alphabet);
    SCOPED_TRACE("round " + std::to_string(round) + ", length " + std::to_string(length));
    const std::vector<std::uint8_t> block = test::encodeBlock(data);
    const PlacedBlock placed = placeAtEnd(block, round % 13);
    ASSERT_EQ(decodeBlock(placed.data, placed.offset), data);
  }
}

// Decoded a piece at a time (the README goes to its sectors so), in pieces of any size, a block
// gives the bytes it gives whole; damage is found on the way, and nothing past its end is given.
TEST(HuffmanDecoder, DecodesInPiecesAsWhole) {
  std::mt19937 random(99);
  for (int round = 0; round < 60; ++round) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 30000)(random);
    const int alphabet = std::uniform_int_distribution<int>(1, 256)(random);
    std::geometric_distribution<int> skewed(round % 2 == 0 ? 0.02 : 0.6);
    std::vector<std::uint8_t> data(length);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(skewed(random) % alphabet);
    SCOPED_TRACE("round " + std::to_string(round) + ", length " + std::to_string(length));
    const PlacedBlock placed = placeAtEnd(test::encodeBlock(data), round % 5);
    BlockDecoder decoder(placed.data, placed.offset);
    ASSERT_EQ(decoder.length(), length);
    std::vector<std::uint8_t> output;
    while (decoder.remaining() > 0) {
      const std::size_t piece =
          std::min(decoder.remaining(), std::uniform_int_distribution<std::size_t>(1, round % 3 == 0 ? 3 : 5000)(random));
      std::vector<std::uint8_t> bytes(piece);
      decoder.decodeInto(bytes);
      output.insert(output.end(), bytes.begin(), bytes.end());
    }
    ASSERT_EQ(output, data);
    std::vector<std::uint8_t> beyond(1);
    EXPECT_THROW(decoder.decodeInto(beyond), std::out_of_range);
  }
  for (const FaultCase& c : faultCases()) {
    SCOPED_TRACE(c.name);
    expectDamaged(c, [&] {
      BlockDecoder decoder(c.data, c.blockOffset);
      std::vector<std::uint8_t> piece(7);
      while (decoder.remaining() > 0) decoder.decodeInto(std::span(piece).first(std::min(piece.size(), decoder.remaining())));
    });
  }
}

// Arbitrary stored counts, in any order and with any sign, give odd and deep trees: the decoder
// and the encoder still agree on them.
TEST(HuffmanDecoder, RoundTripsArbitraryLeafTables) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t leafCount = std::uniform_int_distribution<std::size_t>(1, 256)(random);
    std::vector<LeafEntry> leaves;
    for (std::size_t k = 0; k < leafCount; ++k) {
      const auto count = round % 3 == 0 ? static_cast<std::int32_t>(random())
                                        : std::uniform_int_distribution<std::int32_t>(1, 50)(random);
      leaves.push_back({count == 0 ? 1 : count, static_cast<std::uint8_t>(k)});
    }
    const auto codes = test::codeWords(leaves);
    std::vector<std::uint8_t> symbols;
    for (const auto& [symbol, code] : codes) symbols.push_back(symbol);
    std::vector<std::uint8_t> data(std::uniform_int_distribution<std::size_t>(1, 500)(random));
    for (auto& byte : data) byte = symbols[random() % symbols.size()];
    SCOPED_TRACE("round " + std::to_string(round));
    std::size_t longest = 0;
    for (const auto& [symbol, code] : codes) longest = std::max(longest, code.size());
    const std::vector<std::uint8_t> block = test::encodeWithLeaves(data, leaves);
    if (longest <= kMaxCodeLength) {
      ASSERT_EQ(decodePlaced(block), data);
      continue;
    }
    // Counts out of order (random 32-bit ones) build trees deeper than any real data's.
    try {
      decodePlaced(block);
      FAIL() << "a tree " << longest << " levels deep was decoded";
    } catch (const PatchDamagedError& error) {
      EXPECT_NE(error.detail().find("code tree is " + std::to_string(longest) + " levels deep, above the limit of 57"),
                std::string::npos)
          << error.detail();
    }
  }
}

}  // namespace
}  // namespace quill
