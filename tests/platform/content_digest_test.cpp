/*
 * Checks the incremental Sha256 hasher and the one-shot sha256 against known digests, fed whole
 * and in pieces of varying size. Checks that a moved-from or finished hasher throws
 * std::logic_error, that digestText and digestFromText round-trip with only exact lowercase
 * 64-digit text accepted, and that DigestError keeps its call name and status.
 */
#include "platform/content_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quill::platform {
namespace {

// A Sha256 can be moved, without throwing, but not copied, so only one object carries a running
// digest.
static_assert(!std::is_copy_constructible_v<Sha256> && !std::is_copy_assignable_v<Sha256>);
static_assert(std::is_nothrow_move_constructible_v<Sha256> && std::is_nothrow_move_assignable_v<Sha256>);

// A view over the string's own bytes, valid only while that string lives.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The whole message, fed in pieces of 0, 1, 2, ... 130 bytes and again from 0: empty pieces, pieces
// shorter than a 64-byte block and pieces that cross one or two block boundaries at every offset.
Sha256Digest digestInPieces(std::span<const std::uint8_t> message) {
  Sha256 digest;
  std::size_t pieceSize = 0;
  while (!message.empty()) {
    const std::size_t size = std::min(pieceSize, message.size());
    digest.update(message.first(size));
    message = message.subspan(size);
    // Piece sizes cycle 0, 1, …, 130, 0, so "abc" is fed as "", "a" and "bc"; each full cycle
    // covers 8515 bytes of the million-byte message.
    pieceSize = (pieceSize + 1) % 131;
  }
  return digest.finish();
}

struct KnownDigest {
  const char* name;
  std::string message;
  std::string_view digest;
};

// The examples published with the SHA-256 standard (FIPS 180-2, appendix B).
const std::vector<KnownDigest>& publishedExamples() {
  static const std::vector<KnownDigest> examples = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"one block", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million 'a'", std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  return examples;
}

TEST(Sha256, GivesThePublishedDigestsWholeAndInPieces) {
  for (const KnownDigest& example : publishedExamples()) {
    SCOPED_TRACE(example.name);
    const Sha256Digest whole = sha256(bytesOf(example.message));
    EXPECT_EQ(digestText(whole), example.digest);
    EXPECT_EQ(digestInPieces(bytesOf(example.message)), whole);
  }
}

// One changed bit anywhere in a message that spans blocks changes the digest.
TEST(Sha256, AnyFlippedBitChangesTheDigest) {
  // The 56-byte two-block message gives 448 single-bit flips; each flip is undone before the next,
  // so only one bit ever differs.
  std::string message = publishedExamples()[2].message;
  const Sha256Digest original = sha256(bytesOf(message));
  for (std::size_t index = 0; index < message.size(); ++index) {
    for (int bit = 0; bit < 8; ++bit) {
      message[index] = static_cast<char>(message[index] ^ (1 << bit));
      EXPECT_NE(sha256(bytesOf(message)), original) << "byte " << index << ", bit " << bit;
      message[index] = static_cast<char>(message[index] ^ (1 << bit));
    }
  }
}

// The hash state follows each move, so "a", "b" and "c" added through three objects give the
// digest of "abc", while the moved-from objects throw.
TEST(Sha256, CarriesOnAfterAMove) {
  Sha256 first;
  first.update(bytesOf("a"));
  Sha256 second(std::move(first));
  second.update(bytesOf("b"));
  Sha256 third;
  third = std::move(second);
  third.update(bytesOf("c"));
  EXPECT_EQ(digestText(third.finish()), publishedExamples()[1].digest);
  EXPECT_THROW(first.update(bytesOf("c")), std::logic_error);
  EXPECT_THROW(second.finish(), std::logic_error);
}

TEST(Sha256, RefusesUseAfterFinish) {
  Sha256 digest;
  digest.update(bytesOf("abc"));
  static_cast<void>(digest.finish());
  EXPECT_THROW(digest.update(bytesOf("d")), std::logic_error);
  EXPECT_THROW(digest.finish(), std::logic_error);
}

TEST(DigestText, IsLowercaseHexAndReadsBackToTheSameDigest) {
  // Every hex digit in both places of a byte, and beside every other digit.
  Sha256Digest digest{};
  // Byte d holds the digit d twice, and byte 16 + d holds d then 15 - d; for example, d = 1 gives
  // 0x11 and 0x1e.
  for (std::size_t digit = 0; digit < 16; ++digit) {
    digest[digit] = static_cast<std::uint8_t>(digit << 4 | digit);
    digest[16 + digit] = static_cast<std::uint8_t>(digit << 4 | (15 - digit));
  }
  const std::string text = digestText(digest);
  EXPECT_EQ(text, "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  EXPECT_EQ(digestFromText(text), digest);
  for (const KnownDigest& example : publishedExamples()) {
    SCOPED_TRACE(example.name);
    const std::optional<Sha256Digest> read = digestFromText(example.digest);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(digestText(*read), example.digest);
  }
}

// Only the text digestText writes is read back, so a digest read from a journal and written again
// is the same text.
TEST(DigestFromText, RefusesAnyOtherText) {
  const std::string valid(publishedExamples()[1].digest);
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  struct Case {
    const char* name;
    std::string text;
  };
  // Several rows keep the right length with one bad character: the line-end row is 64 characters
  // ending in '\n', and the NUL and 'g' rows replace a single digit.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"63 digits", valid.substr(0, 63)},
      {"65 digits", valid + "0"},
      {"a trailing line end", valid.substr(0, 63) + "\n"},
      {"a letter past f", valid.substr(0, 40) + "g" + valid.substr(41)},
      {"a space", " " + valid.substr(1)},
      {"a NUL", valid.substr(0, 10) + std::string(1, '\0') + valid.substr(11)},
      {"a 0x prefix", "0x" + valid.substr(2)},
      {"uppercase digits", upper},
      {"one uppercase digit", valid.substr(0, 63) + "D"},
  };
  // The unchanged text is read first, so each refusal below comes from its single difference.
  ASSERT_TRUE(digestFromText(valid).has_value());
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.name);
    EXPECT_EQ(digestFromText(refused.text), std::nullopt);
  }
}

TEST(DigestError, KeepsTheCallAndNamesItsStatusInHex) {
  // The status is shown as lowercase hex with a 0x prefix, matching 0xc000000d in the message.
  const DigestError error("BCryptHashData", 0xC000000Du);
  EXPECT_EQ(error.call(), "BCryptHashData");
  EXPECT_EQ(error.status(), 0xC000000Du);
  const std::string message = error.what();
  EXPECT_NE(message.find("BCryptHashData"), std::string::npos) << message;
  EXPECT_NE(message.find("0xc000000d"), std::string::npos) << message;
}

}  // namespace
}  // namespace quill::platform
