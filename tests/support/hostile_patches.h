#pragma once
// The worst patches an attacker can build against the decoder, for tests, fuzz seeds and the
// decode benchmark: a few bytes that state an enormous output, and a code tree as deep as a block
// can make one, where every output byte costs hundreds of stream bits.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quill::test {

// A block of one leaf (symbol 0) that states `unpackedLength` bytes: the output is that many zero
// bytes, read from no stream at all, and as change records it is millions of empty records.
std::vector<std::uint8_t> oneLeafBlock(std::int32_t unpackedLength);

// A block whose 256 leaves all count -1: each join makes a node of a smaller count that goes back
// to the tail, so the tree is a chain 255 levels deep. Its stream is zero bits, the longest code
// word of 255 bits for each of the `unpackedLength` bytes.
std::vector<std::uint8_t> deepestTreeBlock(std::int32_t unpackedLength);
constexpr unsigned kDeepestTreeDepth = 255;

// A patch whose 1145 entry offsets all name one whole-file entry: new size `newSize`, its change
// records `block`. Every file a run patches, the executable first, gets this entry.
std::vector<std::uint8_t> everyEntryPatch(std::int32_t newSize, const std::vector<std::uint8_t>& block);

}  // namespace quill::test
