#pragma once
// Raw bytes of patch entries for PatchFileBuilder::entry(), their change blocks encoded by the
// test-side encoder, and chunked file contents for them to apply to.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quill::test {

struct ChangeRecord {
  std::uint32_t offset;
  std::vector<std::uint8_t> bytes;
};

// The unpacked form of a change block: offset, length, bytes for each record.
std::vector<std::uint8_t> changeRecordBytes(const std::vector<ChangeRecord>& records);
// The records packed into a compressed block.
std::vector<std::uint8_t> changeBlock(const std::vector<ChangeRecord>& records);

std::vector<std::uint8_t> noChangeEntry();
// newSize -1 gives the 5-byte "unchanged" entry.
std::vector<std::uint8_t> wholeFileEntry(std::int32_t newSize, const std::vector<ChangeRecord>& records);
// The same with a block given as raw bytes, for damaged blocks.
std::vector<std::uint8_t> wholeFileEntryWithBlock(std::int32_t newSize,
                                                  const std::vector<std::uint8_t>& block);

// What a chunked entry does to one chunk: nothing (-1), or a new size and the block of changes.
struct ChunkChange {
  std::int32_t newSize = -1;
  std::vector<std::uint8_t> block;

  static ChunkChange unchanged() { return {}; }
  static ChunkChange changed(std::int32_t newSize, const std::vector<ChangeRecord>& records);
};

// Type 2 for alignment 4, type 3 for alignment 2048; one record per chunk, in order.
std::vector<std::uint8_t> chunkedEntry(std::size_t alignment, const std::vector<ChunkChange>& chunks);

// A chunk of `size` bytes (header included): first byte `tag` (not 0), the rest of its first word
// 0, its size word, and `fill` in every byte after the header.
std::vector<std::uint8_t> makeChunk(std::uint8_t tag, std::int32_t size, std::uint8_t fill);

// Old contents holding these chunks where the game's files hold them: each at the next multiple of
// the alignment, moved to the next 2048-byte sector when fewer than 16 bytes remain. Gaps, and
// the fill up to the alignment after the last chunk, hold `gapFill` (not 0, so a test can see the
// result zero them). The buffer ends there, so the sequence ends with the buffer.
std::vector<std::uint8_t> layOutChunks(std::size_t alignment,
                                       const std::vector<std::vector<std::uint8_t>>& chunks,
                                       std::uint8_t gapFill = 0xEE);

}  // namespace quill::test
