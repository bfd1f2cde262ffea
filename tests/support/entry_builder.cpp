/*
 * Builds the bytes of patch entries for tests. Each entry starts with a type byte, followed by
 * little-endian 32-bit fields and change blocks that encodeBlock compresses. Change records are
 * packed as offset, length and bytes, and whole-file and chunked entries wrap those blocks.
 * makeChunk and layOutChunks build old file contents placed by the same alignment rules, for the
 * chunked entries to apply to.
 */
#include "support/entry_builder.h"

#include <stdexcept>

#include "platform/byte_order.h"
#include "support/huffman_encoder.h"

namespace quill::test {
namespace {

// The type byte that opens each entry.
constexpr std::uint8_t kTypeNoChange = 0;
constexpr std::uint8_t kTypeWholeFile = 1;
constexpr std::uint8_t kTypeChunked4 = 2;
constexpr std::uint8_t kTypeChunked2048 = 3;
constexpr std::size_t kSectorSize = 2048;
// A chunk does not start when fewer than this many bytes of its 2048-byte sector remain.
constexpr std::size_t kSectorTailMinimum = 16;

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  putU32le(&out[out.size() - 4], value);
}

void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::size_t alignUp(std::size_t position, std::size_t alignment) {
  // Rounds up to a multiple of alignment: alignUp(5, 4) = 8, and alignUp(8, 4) stays 8.
  return (position + alignment - 1) / alignment * alignment;
}

}  // namespace

std::vector<std::uint8_t> changeRecordBytes(const std::vector<ChangeRecord>& records) {
  std::vector<std::uint8_t> out;
  for (const ChangeRecord& record : records) {
    appendU32(out, record.offset);
    appendU32(out, static_cast<std::uint32_t>(record.bytes.size()));
    append(out, record.bytes);
  }
  return out;
}

std::vector<std::uint8_t> changeBlock(const std::vector<ChangeRecord>& records) {
  return encodeBlock(changeRecordBytes(records));
}

std::vector<std::uint8_t> noChangeEntry() { return {kTypeNoChange}; }

std::vector<std::uint8_t> wholeFileEntry(std::int32_t newSize, const std::vector<ChangeRecord>& records) {
  // Size -1 means unchanged: only the type byte and size are written, 5 bytes, with no block.
  if (newSize == -1) {
    std::vector<std::uint8_t> out{kTypeWholeFile};
    appendU32(out, static_cast<std::uint32_t>(newSize));
    return out;
  }
  return wholeFileEntryWithBlock(newSize, changeBlock(records));
}

std::vector<std::uint8_t> wholeFileEntryWithBlock(std::int32_t newSize,
                                                  const std::vector<std::uint8_t>& block) {
  std::vector<std::uint8_t> out{kTypeWholeFile};
  appendU32(out, static_cast<std::uint32_t>(newSize));
  appendU32(out, 0);  // not read by the program
  append(out, block);
  return out;
}

ChunkChange ChunkChange::changed(std::int32_t newSize, const std::vector<ChangeRecord>& records) {
  return {newSize, changeBlock(records)};
}

std::vector<std::uint8_t> chunkedEntry(std::size_t alignment, const std::vector<ChunkChange>& chunks) {
  // Any other alignment has no type byte, so it throws.
  if (alignment != 4 && alignment != kSectorSize) throw std::invalid_argument("alignment is 4 or 2048");
  std::vector<std::uint8_t> out{alignment == 4 ? kTypeChunked4 : kTypeChunked2048};
  for (const ChunkChange& chunk : chunks) {
    out.push_back(0);  // not read by the program
    appendU32(out, static_cast<std::uint32_t>(chunk.newSize));
    // An unchanged chunk's record is 5 bytes, the marker byte and the size, with no block length
    // or block.
    if (chunk.newSize == -1) continue;
    appendU32(out, static_cast<std::uint32_t>(chunk.block.size()));
    append(out, chunk.block);
  }
  return out;
}

std::vector<std::uint8_t> makeChunk(std::uint8_t tag, std::int32_t size, std::uint8_t fill) {
  // The header writes below touch bytes 0 to 7, so size needs to be at least 8.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(size), fill);
  chunk[0] = tag;
  chunk[1] = chunk[2] = chunk[3] = 0;
  putU32le(&chunk[4], static_cast<std::uint32_t>(size));
  return chunk;
}

std::vector<std::uint8_t> layOutChunks(std::size_t alignment,
                                       const std::vector<std::vector<std::uint8_t>>& chunks,
                                       std::uint8_t gapFill) {
  std::vector<std::uint8_t> out;
  for (const auto& chunk : chunks) {
    std::size_t start = out.size();
    // Worked case: start 2040 gives 2040 > 2032, so the chunk moves to 2048; start 2032 leaves
    // exactly 16 bytes and stays.
    if (start % kSectorSize > kSectorSize - kSectorTailMinimum) start = alignUp(start, kSectorSize);
    out.resize(start, gapFill);
    append(out, chunk);
    // Every chunk, the last one included, is padded with gapFill up to the alignment.
    out.resize(alignUp(out.size(), alignment), gapFill);
  }
  return out;
}

}  // namespace quill::test
