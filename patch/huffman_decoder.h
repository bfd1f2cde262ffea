#pragma once
// Unpacks a CompressedBlock: a static Huffman code over byte values that stores its own symbol
// counts. The block is
//   unpacked length L (i32) | leaf count minus one (u8) | n leaf entries (i32 count, u8 symbol)
//   | bit stream, least significant bit of each byte first.
// The tree is rebuilt from the stored entries by one fixed procedure; the encoder made its code
// words from exactly that tree, so ties and the order of the entries matter.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "patch/huffman_tree.h"
#include "platform/cancel_token.h"

namespace quill {

constexpr std::size_t kBlockLengthFieldSize = 4;
constexpr std::size_t kBlockLeafCountFieldSize = 1;
constexpr std::size_t kBlockHeaderSize = kBlockLengthFieldSize + kBlockLeafCountFieldSize;  // 5
// No file of the game comes near this; a larger length can only come from a damaged block.
constexpr std::int32_t kMaxUnpackedLength = 256 * 1024 * 1024;

// The longest code word a real block holds. A code word of d bits needs counts that total at least
// F(d + 2) (Fibonacci numbers, F(1) = F(2) = 1), and the counts of a real block total its unpacked
// length, at most 2^31 - 1: F(46) = 1836311903 is below that, F(47) = 2971215073 above, so
// d <= 44. Only counts that no data has (out of order, or summing past 32 bits) build a deeper
// tree, and a deeper tree is what makes each output byte cost hundreds of steps.
constexpr unsigned kMaxCodeLength = 44;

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
// unpacked length is within the limits and that its code tree is no deeper than kMaxCodeLength.
// Returns the offset at which the bit stream starts. Throws PatchDamagedError naming the block
// offset.
std::size_t checkBlockHeader(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                             const DecodeLimits& limits = {});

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
