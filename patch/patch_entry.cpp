#include "patch/patch_entry.h"

#include <algorithm>
#include <string>

#include "patch/chunk_list.h"
#include "patch/huffman_decoder.h"
#include "patch/patch_cursor.h"
#include "patch/patch_error.h"
#include "platform/byte_order.h"

namespace quill {
namespace {

constexpr std::uint8_t kLastEntryType = static_cast<std::uint8_t>(EntryType::Chunked2048);

EntryType readEntryType(PatchCursor& cursor) {
  const std::size_t offset = cursor.offset();
  const std::uint8_t type = cursor.u8("the entry's type byte");
  if (type > kLastEntryType) throw PatchDamagedError("unknown entry type " + std::to_string(type), offset);
  return static_cast<EntryType>(type);
}

[[noreturn]] void tooLarge(const std::string& what, std::uint64_t size, const EntryLimits& limits,
                           std::size_t offset) {
  throw NewSizeAboveLimit(what + " " + std::to_string(size) + " is above the limit of " +
                              std::to_string(limits.maxNewSize) + " bytes, " + limits.room,
                          offset, size);
}

// A whole file's new size: 0 up to the limits, or -1 for unchanged.
void checkNewFileSize(std::int32_t size, std::size_t offset, const EntryLimits& limits) {
  if (size < 0 && size != kUnchangedSize) {
    throw PatchDamagedError("negative new size " + std::to_string(size), offset);
  }
  if (size > kMaxNewFileSize) {
    throw PatchDamagedError("new size " + std::to_string(size) + " is above the limit of " +
                                std::to_string(kMaxNewFileSize) + " bytes",
                            offset);
  }
  if (size != kUnchangedSize && static_cast<std::size_t>(size) > limits.maxNewSize) {
    tooLarge("new size", static_cast<std::uint64_t>(size), limits, offset);
  }
}

// A chunk's new size: its header at least, up to the limits, or -1 for unchanged.
void checkNewChunkSize(std::int32_t size, std::size_t offset, const EntryLimits& limits) {
  if (size == kUnchangedSize) return;
  if (size < static_cast<std::int32_t>(kChunkHeaderSize)) {
    throw PatchDamagedError("new chunk size " + std::to_string(size) + " is less than its 8-byte header",
                            offset);
  }
  checkNewFileSize(size, offset, limits);
}

// The bound of a change-record block for a target of targetSize bytes.
DecodeLimits changeStreamLimits(std::uint64_t targetSize, const platform::CancelToken* cancel) {
  DecodeLimits limits;
  limits.maxLength = static_cast<std::size_t>(
      std::min<std::uint64_t>(maxChangeStreamLength(targetSize), static_cast<std::uint64_t>(kMaxUnpackedLength)));
  limits.reason = "the most change records can need for a " + std::to_string(targetSize) +
                  "-byte target (9 per byte, plus 8)";
  limits.cancel = cancel;
  return limits;
}

std::size_t alignmentOf(EntryType type) {
  return type == EntryType::Chunked4 ? kChunkAlignmentWord : kChunkAlignmentSector;
}

std::vector<std::uint8_t> applyWholeFile(std::span<const std::uint8_t> oldContents,
                                         std::span<const std::uint8_t> data, PatchCursor& cursor,
                                         std::int32_t newSize, const EntryLimits& limits) {
  cursor.skip(kWholeFileBlockOffset - kWholeFileUnreadOffset, "the whole-file entry's header");
  // The block's stated length is judged before the new contents are even allocated.
  checkBlockHeader(data, cursor.offset(), changeStreamLimits(static_cast<std::uint64_t>(newSize), limits.cancel));
  std::vector<std::uint8_t> contents(static_cast<std::size_t>(newSize), 0);
  std::copy_n(oldContents.begin(), std::min(oldContents.size(), contents.size()), contents.begin());
  applyChangeRecords(data, cursor.offset(), contents, limits.cancel);
  return contents;
}

std::vector<std::uint8_t> applyChunked(std::span<const std::uint8_t> oldContents,
                                       std::span<const std::uint8_t> data, PatchCursor& cursor,
                                       EntryType type, std::size_t entryStart, const EntryLimits& limits) {
  ChunkList chunks;
  try {
    splitChunks(chunks, alignmentOf(type), oldContents);
  } catch (const ChunkLayoutError& error) {
    throw PatchDamagedError(std::string("the file's old contents do not fit the entry: ") + error.what(),
                            entryStart);
  }
  // The chunks' total length so far, kept within the limit before each new chunk is allocated.
  std::size_t total = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) total += chunks.chunk(i).size();

  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::string record =
        "chunk record " + std::to_string(i + 1) + " of " + std::to_string(chunks.size());
    const std::size_t recordStart = cursor.offset();
    cursor.skip(kChunkRecordSizeOffset, record);
    const std::int32_t newSize = cursor.i32(record);
    if (newSize == kUnchangedSize) continue;
    checkNewChunkSize(newSize, recordStart, limits);
    const std::uint32_t blockLength = cursor.u32(record);
    const std::size_t blockOffset = cursor.offset();

    const std::span<const std::uint8_t> oldChunk = chunks.chunk(i);
    const auto size = static_cast<std::size_t>(newSize);
    total = total - oldChunk.size() + size;
    // The chunks changed so far are at most the new contents, the others at most the old ones.
    if (total > limits.maxNewSize + oldContents.size()) {
      throw NewSizeAboveLimit(record + " makes the chunks " + std::to_string(total) +
                                  " bytes long, above the limit of " +
                                  std::to_string(limits.maxNewSize + oldContents.size()) + " bytes (" +
                                  limits.room + ", plus the old contents' " + std::to_string(oldContents.size()) +
                                  ")",
                              recordStart, total);
    }
    checkBlockHeader(data, blockOffset, changeStreamLimits(size, limits.cancel));
    std::vector<std::uint8_t> work(size, 0);
    std::copy_n(oldChunk.begin(), std::min(oldChunk.size(), size), work.begin());
    applyChangeRecords(data, blockOffset, work, limits.cancel);
    // The new chunk is the work buffer with its size word forced to S: a change to the first
    // word stays, a change to the size word does not.
    replaceChunk(chunks, i, std::span<const std::uint8_t>(work).subspan(kChunkHeaderSize));
    std::copy_n(work.begin(), kChunkFirstWordSize, chunks.chunk(i).begin());
    cursor.seek(blockOffset + blockLength);
  }
  if (const std::size_t joined = joinedLength(chunks); joined > limits.maxNewSize) {
    throw NewSizeAboveLimit("the new contents are " + std::to_string(joined) + " bytes long, above the limit of " +
                                std::to_string(limits.maxNewSize) + " bytes, " + limits.room,
                            entryStart, joined);
  }
  return joinChunks(chunks);
}

// The error again, its detail starting with the entry; what kind of error it is stays.
[[noreturn]] void rethrowInEntry(std::size_t entryIndex) {
  try {
    throw;
  } catch (const NewSizeAboveLimit& error) {
    throw NewSizeAboveLimit("entry " + std::to_string(entryIndex) + ": " + error.detail(), error.offset(),
                            error.size());
  } catch (const PatchDamagedError& error) {
    throw PatchDamagedError("entry " + std::to_string(entryIndex) + ": " + error.detail(), error.offset());
  }
}

}  // namespace

void applyChangeRecords(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                        std::span<std::uint8_t> target, const platform::CancelToken* cancel) {
  const std::vector<std::uint8_t> changes = decodeBlock(patchData, blockOffset, changeStreamLimits(target.size(), cancel));
  std::size_t position = 0;
  std::size_t nextCancelCheck = kCancelCheckInterval;
  for (std::size_t index = 0; position < changes.size(); ++index) {
    if (position >= nextCancelCheck) {
      if (cancel && cancel->requested()) throw DecodeCancelled();
      nextCancelCheck = position + kCancelCheckInterval;
    }
    // Named only when it fails: a block of a few bytes can unpack to millions of empty records.
    const auto record = [index, start = position] {
      return "change record " + std::to_string(index) + " (byte " + std::to_string(start) +
             " of the unpacked changes)";
    };
    if (changes.size() - position < kChangeRecordHeaderSize) {
      throw PatchDamagedError(record() + " runs past the " + std::to_string(changes.size()) + " unpacked bytes",
                              blockOffset);
    }
    const std::uint32_t offset = getU32le(&changes[position]);
    const std::uint32_t length = getU32le(&changes[position + 4]);
    position += kChangeRecordHeaderSize;
    if (length > changes.size() - position) {
      throw PatchDamagedError(record() + " with " + std::to_string(length) + " bytes runs past the " +
                                  std::to_string(changes.size()) + " unpacked bytes",
                              blockOffset);
    }
    if (offset > target.size() || length > target.size() - offset) {
      throw PatchDamagedError(record() + " writes " + std::to_string(length) + " bytes at " +
                                  std::to_string(offset) + ", past the end of its " +
                                  std::to_string(target.size()) + "-byte target",
                              blockOffset);
    }
    const auto bytes = changes.begin() + static_cast<std::ptrdiff_t>(position);
    std::copy(bytes, bytes + length, target.begin() + offset);
    position += length;
  }
}

std::optional<std::vector<std::uint8_t>> applyPatchEntry(std::span<const std::uint8_t> oldContents,
                                                         const PatchData& patch, std::size_t entryIndex,
                                                         const EntryLimits& limits) {
  const std::size_t entryStart = entryOffset(patch, entryIndex);
  const std::span<const std::uint8_t> data = patch.bytes();
  try {
    PatchCursor cursor(data, entryStart);
    const EntryType type = readEntryType(cursor);
    switch (type) {
      case EntryType::NoChange:
        return std::nullopt;
      case EntryType::WholeFile: {
        const std::int32_t newSize = cursor.i32("the whole-file entry's new size");
        if (newSize == kUnchangedSize) return std::nullopt;
        checkNewFileSize(newSize, entryStart, limits);
        return applyWholeFile(oldContents, data, cursor, newSize, limits);
      }
      case EntryType::Chunked4:
      case EntryType::Chunked2048:
        return applyChunked(oldContents, data, cursor, type, entryStart, limits);
    }
    return std::nullopt;  // not reached: readEntryType refuses other values
  } catch (const PatchDamagedError&) {
    rethrowInEntry(entryIndex);
  }
}

void checkPatchEntry(const PatchData& patch, std::size_t entryIndex, const EntryLimits& limits) {
  const std::size_t entryStart = entryOffset(patch, entryIndex);
  const std::span<const std::uint8_t> data = patch.bytes();
  try {
    PatchCursor cursor(data, entryStart);
    const EntryType type = readEntryType(cursor);
    if (type == EntryType::NoChange) return;
    if (type == EntryType::WholeFile) {
      const std::int32_t newSize = cursor.i32("the whole-file entry's new size");
      if (newSize == kUnchangedSize) return;
      checkNewFileSize(newSize, entryStart, limits);
      cursor.skip(kWholeFileBlockOffset - kWholeFileUnreadOffset, "the whole-file entry's header");
      checkBlockHeader(data, cursor.offset(), changeStreamLimits(static_cast<std::uint64_t>(newSize), nullptr));
      return;
    }
    // Only the first record's bounds: whether the old contents hold any chunk at all is not
    // known here, and an entry for contents without chunks is the type byte alone.
    cursor.skip(kChunkRecordSizeOffset, "the first chunk record");
    const std::int32_t newSize = cursor.i32("the first chunk record");
    if (newSize != kUnchangedSize)
      cursor.skip(kChunkRecordBlockOffset - kChunkRecordBlockLengthOffset, "the first chunk record");
  } catch (const PatchDamagedError&) {
    rethrowInEntry(entryIndex);
  }
}

}  // namespace quill
