#pragma once
// Files made of chunks, as Chunked4 and Chunked2048 entries expect them: from byte 0 on, chunks
// that each begin with an 8-byte header (a first word whose lowest byte is never 0, then the
// chunk's length, header included, as a signed 32-bit size word). The next chunk starts at the
// next multiple of the alignment, moved on to the next sector when fewer than 16 bytes of the
// sector remain; the sequence ends at the end of the contents or at a 0 byte where a chunk would
// start.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quill {

constexpr std::size_t kChunkFirstWordSize = 4;
constexpr std::size_t kChunkSizeWordOffset = kChunkFirstWordSize;
constexpr std::size_t kChunkHeaderSize = kChunkSizeWordOffset + 4;  // 8
constexpr std::size_t kChunkAlignmentWord = 4;
// The game's files are read a 2048-byte sector's worth of data at a time; chunk layouts follow it.
constexpr std::size_t kChunkSectorSize = 2048;
constexpr std::size_t kChunkAlignmentSector = kChunkSectorSize;
// A chunk never starts in the last 15 bytes of a sector: 16 must remain.
constexpr std::size_t kSectorTailMinimum = 16;
constexpr std::size_t kLastChunkStartInSector = kChunkSectorSize - kSectorTailMinimum;  // 2032

// The old contents are not the chunk sequence they should be: what is wrong, and where.
class ChunkLayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The chunks of one file, each an owned copy exactly as long as its size word, in file order.
class ChunkList {
 public:
  std::size_t alignment() const { return alignment_; }
  std::size_t size() const { return chunks_.size(); }
  bool empty() const { return chunks_.empty(); }
  std::span<const std::uint8_t> chunk(std::size_t index) const { return chunks_.at(index); }
  std::span<std::uint8_t> chunk(std::size_t index) { return chunks_.at(index); }

 private:
  friend void splitChunks(ChunkList&, std::size_t, std::span<const std::uint8_t>);
  friend void replaceChunk(ChunkList&, std::size_t, std::span<const std::uint8_t>);
  friend void freeChunks(ChunkList&);

  std::size_t alignment_ = kChunkAlignmentWord;
  std::vector<std::vector<std::uint8_t>> chunks_;
};

// The sector-tail rule: where a chunk that would start at this position really starts.
std::size_t chunkStart(std::size_t position);

// Empties the list, then fills it with copies of the chunks of the old contents. A chunk whose
// header or body runs past the contents, or whose size word is below 8, throws ChunkLayoutError.
// Alignment is 4 or 2048.
void splitChunks(ChunkList& list, std::size_t alignment, std::span<const std::uint8_t> oldContents);

// Chunk `index` becomes: its old first word, n + 8 as size word, then the n bytes of body.
void replaceChunk(ChunkList& list, std::size_t index, std::span<const std::uint8_t> body);

// The length a join would give: the end of the last chunk, advanced to the alignment.
std::size_t joinedLength(const ChunkList& list);

// Lays the chunks out in a new buffer, placed as the split places them; the bytes between them
// and after the last one are 0.
std::vector<std::uint8_t> joinChunks(const ChunkList& list);

// Releases every chunk; the list is then empty.
void freeChunks(ChunkList& list);

}  // namespace quill
