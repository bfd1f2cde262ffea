/*
 * Builds patch entries from a file's old and new contents. changeRecordsBetween turns two
 * equal-length buffers into records of offset, length and new bytes. wholeFileEntry compresses
 * records over the whole file. chunkedEntry compresses them per chunk, but only when both files
 * split into the same number of chunks that rebuild them exactly. encodeEntry keeps the smallest
 * result, and each compressed block follows a length word that is filled in once the block's size
 * is known.
 */
#include "patch/entry_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "patch/chunk_list.h"
#include "patch/huffman_encoder.h"
#include "platform/byte_order.h"

namespace quill {
namespace {

// The byte written ahead of each chunk record.
constexpr std::uint8_t kUnreadChunkRecordByte = 0;

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  putU32le(&out[out.size() - 4], value);
}

// What the target holds before the records are applied: the old contents cut or zero-extended
// to the new length.
std::vector<std::uint8_t> startingContents(std::span<const std::uint8_t> oldContents, std::size_t newLength) {
  // For example, 10 old bytes with a new length of 6 give the first 6. With a new length of 14
  // they give the 10 bytes followed by 4 zeros.
  std::vector<std::uint8_t> start(newLength, 0);
  std::copy_n(oldContents.begin(), std::min(oldContents.size(), newLength), start.begin());
  return start;
}

bool isSize32(std::size_t length) { return length <= static_cast<std::size_t>(kMaxNewFileSize); }

// The chunks of the contents, when they split with this alignment and lay out again to exactly
// the contents (no bytes after the last chunk, nothing but zeros between chunks).
std::optional<ChunkList> exactChunks(std::span<const std::uint8_t> contents, std::size_t alignment) {
  ChunkList chunks;
  try {
    // A bad layout means no chunked entry rather than a failure.
    splitChunks(chunks, alignment, contents);
  } catch (const ChunkLayoutError&) {
    return std::nullopt;
  }
  if (joinedLength(chunks) != contents.size()) return std::nullopt;
  const std::vector<std::uint8_t> joined = joinChunks(chunks);
  // The round trip must reproduce the file byte for byte, so nonzero bytes after the last chunk or
  // in a gap reject the split.
  if (!std::equal(joined.begin(), joined.end(), contents.begin())) return std::nullopt;
  return chunks;
}

}  // namespace

std::vector<std::uint8_t> changeRecordsBetween(std::span<const std::uint8_t> before,
                                               std::span<const std::uint8_t> after, std::size_t ignoredFirst,
                                               std::size_t ignoredEnd) {
  if (before.size() != after.size()) throw std::invalid_argument("change records need targets of one length");
  const std::size_t length = after.size();
  const auto differs = [&](std::size_t i) {
    // Bytes in the ignored range never count as different, though a record spanning them still
    // carries them.
    return before[i] != after[i] && (i < ignoredFirst || i >= ignoredEnd);
  };
  std::vector<std::uint8_t> records;
  std::size_t i = 0;
  while (i < length) {
    while (i < length && !differs(i)) ++i;
    if (i == length) break;
    const std::size_t first = i;
    std::size_t end = i;  // one past the last differing byte of this record
    // Extend over equal stretches shorter than a record header: carrying them is cheaper than a
    // new record.
    while (i < length) {
      if (differs(i)) {
        end = ++i;
      } else if (i - end + 1 >= kChangeRecordHeaderSize) {
        break;
      } else {
        ++i;
      }
    }
    // Each record is an offset, a length, then the new bytes of [first, end).
    appendU32(records, static_cast<std::uint32_t>(first));
    appendU32(records, static_cast<std::uint32_t>(end - first));
    records.insert(records.end(), after.begin() + static_cast<std::ptrdiff_t>(first),
                   after.begin() + static_cast<std::ptrdiff_t>(end));
    // Resumes at end, so the equal bytes looked past are scanned again.
    i = end;
  }
  return records;
}

EncodedEntry wholeFileEntry(std::span<const std::uint8_t> oldContents, std::span<const std::uint8_t> newContents) {
  // Checked first, so an oversized file throws before any records are built.
  if (!isSize32(newContents.size())) {
    throw std::length_error("a patched file holds at most " + std::to_string(kMaxNewFileSize) + " bytes, not " +
                            std::to_string(newContents.size()));
  }
  const std::vector<std::uint8_t> records =
      changeRecordsBetween(startingContents(oldContents, newContents.size()), newContents);
  EncodedEntry entry{EntryType::WholeFile, {static_cast<std::uint8_t>(EntryType::WholeFile)}};
  appendU32(entry.bytes, static_cast<std::uint32_t>(newContents.size()));
  appendU32(entry.bytes, 0);  // the block's length, which the reader does not need; set below
  const std::size_t blockOffset = entry.bytes.size();
  appendEncodedBlock(entry.bytes, records);
  // Fills the reserved length word with the encoded block's byte count.
  putU32le(&entry.bytes[kWholeFileUnreadOffset], static_cast<std::uint32_t>(entry.bytes.size() - blockOffset));
  return entry;
}

std::optional<EncodedEntry> chunkedEntry(std::span<const std::uint8_t> oldContents,
                                         std::span<const std::uint8_t> newContents, std::size_t alignment) {
  const std::optional<ChunkList> oldChunks = exactChunks(oldContents, alignment);
  if (!oldChunks) return std::nullopt;
  const std::optional<ChunkList> newChunks = exactChunks(newContents, alignment);
  // Records pair chunk i of the old file with chunk i of the new, so differing counts give no
  // entry.
  if (!newChunks || newChunks->size() != oldChunks->size()) return std::nullopt;

  // Any alignment other than 4 is taken as 2048. One that is neither has already made splitChunks
  // throw std::invalid_argument, which exactChunks does not catch.
  const EntryType type = alignment == kChunkAlignmentWord ? EntryType::Chunked4 : EntryType::Chunked2048;
  EncodedEntry entry{type, {static_cast<std::uint8_t>(type)}};
  for (std::size_t i = 0; i < oldChunks->size(); ++i) {
    const std::span<const std::uint8_t> oldChunk = oldChunks->chunk(i);
    const std::span<const std::uint8_t> newChunk = newChunks->chunk(i);
    entry.bytes.push_back(kUnreadChunkRecordByte);
    if (std::equal(oldChunk.begin(), oldChunk.end(), newChunk.begin(), newChunk.end())) {
      // An unchanged chunk costs only its lead byte and the unchanged size, with no block.
      appendU32(entry.bytes, static_cast<std::uint32_t>(kUnchangedSize));
      continue;
    }
    appendU32(entry.bytes, static_cast<std::uint32_t>(newChunk.size()));
    // The reader forces the size word to the record's new size: no record needs to write it.
    const std::vector<std::uint8_t> records = changeRecordsBetween(
        startingContents(oldChunk, newChunk.size()), newChunk, kChunkSizeWordOffset, kChunkHeaderSize);
    // The same length-word-then-block layout as the whole-file entry, with the word filled once
    // the block is appended.
    const std::size_t lengthOffset = entry.bytes.size();
    appendU32(entry.bytes, 0);  // set below
    const std::size_t blockOffset = entry.bytes.size();
    appendEncodedBlock(entry.bytes, records);
    putU32le(&entry.bytes[lengthOffset], static_cast<std::uint32_t>(entry.bytes.size() - blockOffset));
  }
  return entry;
}

EncodedEntry encodeEntry(std::span<const std::uint8_t> oldContents, std::span<const std::uint8_t> newContents) {
  // Equal contents need only the type byte.
  if (std::equal(oldContents.begin(), oldContents.end(), newContents.begin(), newContents.end())) {
    return {EntryType::NoChange, {static_cast<std::uint8_t>(EntryType::NoChange)}};
  }
  // Always built first, so its length check applies to every changed file.
  EncodedEntry best = wholeFileEntry(oldContents, newContents);
  for (const std::size_t alignment : {kChunkAlignmentWord, kChunkAlignmentSector}) {
    std::optional<EncodedEntry> chunked = chunkedEntry(oldContents, newContents, alignment);
    // Only a strictly smaller entry replaces the best. So the whole-file entry wins a tie, and
    // Chunked4, tried first, wins a tie with Chunked2048.
    if (chunked && chunked->bytes.size() < best.bytes.size()) best = std::move(*chunked);
  }
  return best;
}

}  // namespace quill
