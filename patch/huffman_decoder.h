#pragma once
// Unpacks a CompressedBlock: a static Huffman code over byte values that stores its own symbol
// counts. The block is
//   unpacked length L (i32) | leaf count minus one (u8) | n leaf entries (i32 count, u8 symbol)
//   | bit stream, least significant bit of each byte first.
// The tree is rebuilt from the stored entries by one fixed procedure; the encoder made its code
// words from exactly that tree, so ties and the order of the entries matter.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "patch/huffman_tree.h"
#include "platform/cancel_token.h"

namespace quill {

constexpr std::size_t kBlockLengthFieldSize = 4;
constexpr std::size_t kBlockLeafCountFieldSize = 1;
constexpr std::size_t kBlockHeaderSize = kBlockLengthFieldSize + kBlockLeafCountFieldSize;  // 5
// The unpacked length is a signed 32-bit field; a negative one is damage. Nothing else bounds a
// block as such: its caller bounds it by what the output is for (the README by its room on the
// disc, change records by their target), and a block whose tree has two or more leaves spends at
// least one stream bit on every output byte, so it can never state more than 8 times the bytes
// its stream has left in the patch (refused before anything is decoded).
constexpr std::int32_t kMaxUnpackedLength = std::numeric_limits<std::int32_t>::max();

// The longest code word a block may hold: the most one refill of the decoder's 64-bit window
// holds wherever the word starts. Counts stored largest first, as the tree is built for, need a
// total of at least F(d + 2) (Fibonacci numbers) for a code word of d bits, so below 2^31 they
// never pass 44 levels. Counts stored in another order go deeper sooner: the smallest totals a
// search over small trees finds are 2^(d/2 + 1) - 1 for even d, from (1, 2^k - 1, 1,
// 2^(k-1) - 1, ..., 1, 3, 1, 1, 1), so 57 levels take counts of some 805 million, more than the
// README's room and sixteen times any file of the game. Only counts no data has (negative ones,
// or ones near 2^31 and past it) build deeper trees, where every output byte costs hundreds of
// steps.
constexpr unsigned kMaxCodeLength = 57;

// Decoding looks at the cancel token at least this often, in bytes of output.
constexpr std::size_t kCancelCheckInterval = 4 * 1024 * 1024;

// What the caller can use of a block: a block that states a longer unpacked length is refused
// before anything is decoded, with the limit and its reason in the message.
struct DecodeLimits {
  std::size_t maxLength = kMaxUnpackedLength;
  std::string reason = "the most a compressed block may hold";  // "the README's room on the disc"
  // Looked at every kCancelCheckInterval bytes of output; a request throws DecodeCancelled.
  const platform::CancelToken* cancel = nullptr;
};

// Checks that the block's header and its whole leaf table lie inside the patch data, that its
// unpacked length is within the limits, that its code tree is no deeper than kMaxCodeLength and
// that its stream holds at least the shortest code word for every output byte. Returns the offset
// at which the bit stream starts. Throws PatchDamagedError naming the block offset.
std::size_t checkBlockHeader(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                             const DecodeLimits& limits = {});

// A block whose tree has fewer than two leaves (one leaf entry, or a first count of 0) is its one
// symbol repeated L times, with no stream read: what it unpacks to is known without unpacking it.
struct RepeatedSymbol {
  std::uint8_t symbol;
  std::uint32_t length;
};

// The block's repeated symbol, or nothing when two or more leaves take part. Checks only that the
// header and the leaf table lie inside the patch data and that the length is not negative; no
// limit applies, since nothing is unpacked. Throws PatchDamagedError naming the block offset.
std::optional<RepeatedSymbol> repeatedSymbolOf(std::span<const std::uint8_t> patchData, std::size_t blockOffset);

// Unpacks one block a piece at a time into buffers the caller gives, so that a long block (the
// README) goes where it belongs without ever being held whole: the decoder itself holds only the
// block's code tree and lookup table, whatever length the block states. The header, the tree and
// the stream's least length are checked when it is made; the rest of the stream as it is read.
// Throws as decodeBlock does. The patch data must outlive the decoder.
class BlockDecoder {
 public:
  BlockDecoder(std::span<const std::uint8_t> patchData, std::size_t blockOffset, const DecodeLimits& limits = {});
  ~BlockDecoder();
  BlockDecoder(BlockDecoder&&) noexcept;
  BlockDecoder& operator=(BlockDecoder&&) noexcept;

  // The unpacked length L the block states, and what is still to come of it.
  std::size_t length() const;
  std::size_t remaining() const;
  // Fills `output` with the next output.size() bytes, at most remaining() (more throws
  // std::out_of_range).
  void decodeInto(std::span<std::uint8_t> output);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Unpacks the block that starts at blockOffset inside the whole patch data; the result holds
// exactly L bytes. A block that does not fit in the data or the limits, or whose stream ends
// before L code words are read, throws PatchDamagedError naming the block offset. Bytes past the
// end of the data that a wider read would reach are taken as 0 and never read.
std::vector<std::uint8_t> decodeBlock(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                                      const DecodeLimits& limits = {});

}  // namespace quill
