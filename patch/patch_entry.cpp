#include "patch/patch_entry.h"

#include <algorithm>
#include <array>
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
  limits.reason = "the most change records may take for a " + std::to_string(targetSize) + "-byte target (" +
                  std::to_string(kChangeStreamBytesPerTargetByte) + " per byte, plus " +
                  std::to_string(kChangeStreamAllowance) + ")";
  limits.cancel = cancel;
  return limits;
}

std::string changeRecordName(std::size_t index, std::uint64_t start) {
  return "change record " + std::to_string(index) + " (byte " + std::to_string(start) + " of the unpacked changes)";
}

// The checks every change record gets, before its bytes are copied: its header and its bytes
// inside the unpacked data, and its bytes inside the target.
struct ChangeRecordCheck {
  std::size_t blockOffset;
  std::uint64_t unpackedLength;
  std::uint64_t targetSize;

  void headerInside(std::size_t index, std::uint64_t start) const {
    if (unpackedLength - start < kChangeRecordHeaderSize) {
      throw PatchDamagedError(changeRecordName(index, start) + " runs past the " + std::to_string(unpackedLength) +
                                  " unpacked bytes",
                              blockOffset);
    }
  }
  void bytesInside(std::size_t index, std::uint64_t start, std::uint32_t offset, std::uint32_t length) const {
    if (length > unpackedLength - start - kChangeRecordHeaderSize) {
      throw PatchDamagedError(changeRecordName(index, start) + " with " + std::to_string(length) +
                                  " bytes runs past the " + std::to_string(unpackedLength) + " unpacked bytes",
                              blockOffset);
    }
    if (offset > targetSize || length > targetSize - offset) {
      throw PatchDamagedError(changeRecordName(index, start) + " writes " + std::to_string(length) + " bytes at " +
                                  std::to_string(offset) + ", past the end of its " + std::to_string(targetSize) +
                                  "-byte target",
                              blockOffset);
    }
  }
};

// One symbol s repeated L times unpacks to records that are all alike: offset and length are
// s s s s, and the bytes all s. Their checks are those of the first record and, when L is not a
// whole number of records, of the cut one at the end. Gives where the one record writes.
struct RepeatedRecord {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint8_t symbol = 0;
};
std::optional<RepeatedRecord> checkRepeatedRecords(const RepeatedSymbol& repeated, std::size_t blockOffset,
                                                   std::uint64_t targetSize) {
  if (repeated.length == 0) return std::nullopt;
  const ChangeRecordCheck check{blockOffset, repeated.length, targetSize};
  const std::uint32_t word = std::uint32_t{repeated.symbol} * 0x01010101u;
  check.headerInside(0, 0);
  check.bytesInside(0, 0, word, word);
  const std::uint64_t recordSize = kChangeRecordHeaderSize + std::uint64_t{word};
  if (const std::uint64_t cut = repeated.length % recordSize; cut != 0) {
    const std::uint64_t start = repeated.length - cut;
    const std::size_t index = static_cast<std::size_t>(repeated.length / recordSize);
    check.headerInside(index, start);
    check.bytesInside(index, start, word, word);
  }
  return RepeatedRecord{word, word, repeated.symbol};
}

// The change block for a target of targetSize bytes, checked as far as it can be without
// unpacking it: a repeated symbol whole, any other block's header, tree and length.
void checkChangeBlock(std::span<const std::uint8_t> data, std::size_t blockOffset, std::uint64_t targetSize) {
  if (const auto repeated = repeatedSymbolOf(data, blockOffset)) {
    checkRepeatedRecords(*repeated, blockOffset, targetSize);
    return;
  }
  checkBlockHeader(data, blockOffset, changeStreamLimits(targetSize, nullptr));
}

// Unpacks the change records a piece at a time, each record's bytes straight into the target,
// and tells `wrote` where each one wrote.
template <typename Wrote>
void unpackChangeRecords(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                         std::span<std::uint8_t> target, const platform::CancelToken* cancel, Wrote&& wrote) {
  BlockDecoder changes(patchData, blockOffset, changeStreamLimits(target.size(), cancel));
  const ChangeRecordCheck check{blockOffset, changes.length(), target.size()};
  std::array<std::uint8_t, kChangeRecordHeaderSize> header;
  for (std::size_t index = 0; changes.remaining() > 0; ++index) {
    const std::uint64_t start = changes.length() - changes.remaining();
    check.headerInside(index, start);
    changes.decodeInto(header);
    const std::uint32_t offset = getU32le(&header[0]);
    const std::uint32_t length = getU32le(&header[4]);
    check.bytesInside(index, start, offset, length);
    changes.decodeInto(target.subspan(offset, length));
    wrote(offset, length);
  }
}

std::size_t alignmentOf(EntryType type) {
  return type == EntryType::Chunked4 ? kChunkAlignmentWord : kChunkAlignmentSector;
}

std::vector<std::uint8_t> applyWholeFile(std::span<const std::uint8_t> oldContents,
                                         std::span<const std::uint8_t> data, PatchCursor& cursor,
                                         std::int32_t newSize, const EntryLimits& limits) {
  cursor.skip(kWholeFileBlockOffset - kWholeFileUnreadOffset, "the whole-file entry's header");
  // The block is judged before the new contents are even allocated.
  checkChangeBlock(data, cursor.offset(), static_cast<std::uint64_t>(newSize));
  std::vector<std::uint8_t> contents(static_cast<std::size_t>(newSize), 0);
  std::copy_n(oldContents.begin(), std::min(oldContents.size(), contents.size()), contents.begin());
  applyChangeRecords(data, cursor.offset(), contents, limits.cancel, limits.blockCache);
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
    // The record states its block's length, and the next record follows it: the block's code
    // words lie inside those bytes, so its stream is read no further (nor is one block's stream
    // read again as the next records' bytes).
    const std::span<const std::uint8_t> blockData =
        data.first(static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), std::uint64_t{blockOffset} + blockLength)));
    checkChangeBlock(blockData, blockOffset, size);
    std::vector<std::uint8_t> work(size, 0);
    std::copy_n(oldChunk.begin(), std::min(oldChunk.size(), size), work.begin());
    applyChangeRecords(blockData, blockOffset, work, limits.cancel, limits.blockCache);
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
                        std::span<std::uint8_t> target, const platform::CancelToken* cancel,
                        ChangeBlockCache* cache) {
  if (const auto repeated = repeatedSymbolOf(patchData, blockOffset)) {
    if (const auto record = checkRepeatedRecords(*repeated, blockOffset, target.size())) {
      std::fill_n(target.begin() + record->offset, record->length, record->symbol);
    }
    return;
  }
  if (cache) {
    if (const ChangeEffect* effect = cache->find(blockOffset, target.size())) {
      effect->applyTo(target);
      return;
    }
    if (cache->usedBefore(blockOffset)) {
      std::vector<bool> written(target.size(), false);
      unpackChangeRecords(patchData, blockOffset, target, cancel, [&](std::uint32_t offset, std::uint32_t length) {
        std::fill_n(written.begin() + offset, length, true);
      });
      cache->keep(blockOffset, ChangeEffect::of(target, written));
      return;
    }
  }
  unpackChangeRecords(patchData, blockOffset, target, cancel, [](std::uint32_t, std::uint32_t) {});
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

CheckedEntry checkPatchEntry(const PatchData& patch, std::size_t entryIndex, const EntryLimits& limits) {
  const std::size_t entryStart = entryOffset(patch, entryIndex);
  const std::span<const std::uint8_t> data = patch.bytes();
  try {
    PatchCursor cursor(data, entryStart);
    const EntryType type = readEntryType(cursor);
    if (type == EntryType::NoChange) return {};
    if (type == EntryType::WholeFile) {
      const std::int32_t newSize = cursor.i32("the whole-file entry's new size");
      if (newSize == kUnchangedSize) return {};
      checkNewFileSize(newSize, entryStart, limits);
      cursor.skip(kWholeFileBlockOffset - kWholeFileUnreadOffset, "the whole-file entry's header");
      checkChangeBlock(data, cursor.offset(), static_cast<std::uint64_t>(newSize));
      return {.mayChange = true, .newSize = static_cast<std::uint32_t>(newSize)};
    }
    // Only the first record's bounds: whether the old contents hold any chunk at all is not
    // known here, and an entry for contents without chunks is the type byte alone.
    cursor.skip(kChunkRecordSizeOffset, "the first chunk record");
    const std::int32_t newSize = cursor.i32("the first chunk record");
    if (newSize != kUnchangedSize)
      cursor.skip(kChunkRecordBlockOffset - kChunkRecordBlockLengthOffset, "the first chunk record");
    return {.mayChange = true, .newSize = std::nullopt};  // a later chunk may change even when the first does not
  } catch (const PatchDamagedError&) {
    rethrowInEntry(entryIndex);
  }
}

}  // namespace quill
