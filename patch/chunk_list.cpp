/*
 * Splits a file's bytes into owned chunk copies and lays them back out. splitChunks and walkChunks
 * place chunks by the same rule: start at chunkStart of the position, then advance past the chunk
 * to the alignment. Because they share it, joining a split puts each chunk back at the offset it
 * came from, with zeros in every gap.
 */
#include "patch/chunk_list.h"

#include <algorithm>
#include <limits>

#include "platform/byte_order.h"

namespace quill {
namespace {

std::size_t alignUp(std::size_t position, std::size_t alignment) {
  // Rounds up to a multiple of alignment: alignUp(13, 4) is 16, and alignUp(16, 4) stays 16.
  return (position + alignment - 1) / alignment * alignment;
}

// Calls place(index, position) for each chunk where a join puts it; returns the joined length.
template <typename Place>
std::size_t walkChunks(const ChunkList& list, Place place) {
  std::size_t position = 0;
  for (std::size_t index = 0; index < list.size(); ++index) {
    position = chunkStart(position);
    place(index, position);
    // Each buffer is exactly as long as its size word.
    position = alignUp(position + list.chunk(index).size(), list.alignment());
  }
  // This is the position after the last chunk's alignment step, so trailing padding counts toward
  // the joined length.
  return position;
}

}  // namespace

std::size_t chunkStart(std::size_t position) {
  // Only an offset within the sector above 2032 moves: 2036 goes to 2048, while 2032 stays.
  return position % kChunkSectorSize > kLastChunkStartInSector ? alignUp(position, kChunkSectorSize) : position;
}

void splitChunks(ChunkList& list, std::size_t alignment, std::span<const std::uint8_t> oldContents) {
  // Checked before freeChunks, so a bad alignment leaves the list as it was.
  if (alignment != kChunkAlignmentWord && alignment != kChunkAlignmentSector) {
    throw std::invalid_argument("chunk alignment must be 4 or 2048");
  }
  // From here on, a ChunkLayoutError leaves the list holding the chunks found before the bad one,
  // under the new alignment.
  freeChunks(list);
  list.alignment_ = alignment;
  std::size_t position = 0;
  while (true) {
    position = chunkStart(position);
    // A zero byte where a chunk would start is that chunk's first byte, and it ends the sequence.
    if (position >= oldContents.size() || oldContents[position] == 0) break;
    const std::string where =
        "chunk " + std::to_string(list.chunks_.size()) + " at byte " + std::to_string(position);
    // The whole header is checked for room before its size word is read.
    if (oldContents.size() - position < kChunkHeaderSize) {
      throw ChunkLayoutError(where + ": its header runs past the end of the " +
                             std::to_string(oldContents.size()) + " bytes of the file");
    }
    const std::int32_t size = getI32le(&oldContents[position + kChunkSizeWordOffset]);
    // A size word of 0 would never move the split on.
    if (size < static_cast<std::int32_t>(kChunkHeaderSize)) {
      throw ChunkLayoutError(where + ": its size word " + std::to_string(size) +
                             " is less than its 8-byte header");
    }
    // size is at least 8 here, so the cast keeps its value.
    const auto length = static_cast<std::size_t>(size);
    if (length > oldContents.size() - position) {
      throw ChunkLayoutError(where + ": its " + std::to_string(length) + " bytes run past the end of the " +
                             std::to_string(oldContents.size()) + " bytes of the file");
    }
    const auto first = oldContents.begin() + static_cast<std::ptrdiff_t>(position);
    list.chunks_.emplace_back(first, first + static_cast<std::ptrdiff_t>(length));
    position = alignUp(position + length, alignment);
  }
}

void replaceChunk(ChunkList& list, std::size_t index, std::span<const std::uint8_t> body) {
  // at throws std::out_of_range for a bad index before anything changes.
  std::vector<std::uint8_t>& old = list.chunks_.at(index);
  // This keeps body.size() + 8 within a positive signed 32-bit size word.
  if (body.size() > std::numeric_limits<std::int32_t>::max() - kChunkHeaderSize) {
    throw std::length_error("a chunk's size word is a signed 32-bit value");
  }
  std::vector<std::uint8_t> chunk(kChunkHeaderSize + body.size());
  std::copy_n(old.begin(), kChunkFirstWordSize, chunk.begin());
  // A 100-byte body gives a 108-byte chunk and a size word of 108.
  putU32le(&chunk[kChunkSizeWordOffset], static_cast<std::uint32_t>(chunk.size()));
  std::copy(body.begin(), body.end(), chunk.begin() + kChunkHeaderSize);
  old = std::move(chunk);
}

std::size_t joinedLength(const ChunkList& list) {
  return walkChunks(list, [](std::size_t, std::size_t) {});
}

std::vector<std::uint8_t> joinChunks(const ChunkList& list) {
  // The buffer is zero-filled first, so the gaps and the tail after the last chunk read as 0.
  std::vector<std::uint8_t> joined(joinedLength(list), 0);
  walkChunks(list, [&](std::size_t index, std::size_t position) {
    const auto chunk = list.chunk(index);
    std::copy(chunk.begin(), chunk.end(), joined.begin() + static_cast<std::ptrdiff_t>(position));
  });
  return joined;
}

void freeChunks(ChunkList& list) {
  list.chunks_.clear();
  // Also asks the vector to give back the capacity that clear alone would keep.
  list.chunks_.shrink_to_fit();
}

}  // namespace quill
