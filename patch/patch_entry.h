#pragma once
// Patch entries: how one file's old contents, as read from the image, become its new contents.
//   NoChange     the type byte alone.
//   WholeFile    type | new size S (i32, -1 = unchanged) | 4 unread bytes | block of changes
//   Chunked4/2048  type | one record per chunk of the old contents:
//                unread byte | new size S (i32, -1 = unchanged, record ends here)
//                | block length c (u32) | block of changes (c bytes)
// A block of changes unpacks to change records: offset (u32) | length n (u32) | n bytes, back to
// back, applied in order over the target (the whole new file, or the new chunk from its header).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "patch/change_block_cache.h"
#include "patch/patch_data.h"
#include "platform/cancel_token.h"

namespace quill {

enum class EntryType : std::uint8_t { NoChange, WholeFile, Chunked4, Chunked2048 };

constexpr std::int32_t kUnchangedSize = -1;
// A new size is a signed 32-bit field. The patch bounds no file further: the caller does, by the
// room its disc has for the file (EntryLimits).
constexpr std::int32_t kMaxNewFileSize = std::numeric_limits<std::int32_t>::max();

constexpr std::size_t kEntryTypeSize = 1;
constexpr std::size_t kWholeFileSizeOffset = kEntryTypeSize;               // 1
constexpr std::size_t kWholeFileUnreadOffset = kWholeFileSizeOffset + 4;   // 5
constexpr std::size_t kWholeFileBlockOffset = kWholeFileUnreadOffset + 4;  // 9

constexpr std::size_t kChunkRecordSizeOffset = 1;                                   // after an unread byte
constexpr std::size_t kUnchangedChunkRecordSize = kChunkRecordSizeOffset + 4;       // 5
constexpr std::size_t kChunkRecordBlockLengthOffset = kUnchangedChunkRecordSize;    // 5
constexpr std::size_t kChunkRecordBlockOffset = kChunkRecordBlockLengthOffset + 4;  // 9

constexpr std::size_t kChangeRecordHeaderSize = 8;  // offset, length

// The longest change-record stream that a target of `targetSize` bytes may have. Records may
// overlap (the later one wins), be empty (8 bytes that change nothing) or write a byte again, so
// no length is strictly too long. But the finest record that changes anything writes one byte
// with its 8-byte header, 9 stream bytes, and a record of n bytes costs 1 + 8/n per byte. A stream
// that writes the whole target byte by byte and then all of it again in records of two bytes or
// more (5 per byte at most) stays below 16 per byte of the target; the 4 KiB besides hold 512
// empty records. A stream of one repeated symbol is never bounded by it, since it is applied without
// being unpacked (see applyChangeRecords).
constexpr std::uint64_t kChangeStreamBytesPerTargetByte = 16;
constexpr std::uint64_t kChangeStreamAllowance = 4096;
constexpr std::uint64_t maxChangeStreamLength(std::uint64_t targetSize) {
  return kChangeStreamBytesPerTargetByte * targetSize + kChangeStreamAllowance;
}

// What the caller lets one entry make: no new file (or, for a chunked entry, no laid-out result)
// larger than the room the disc has for it, and a change-record stream no longer than that size
// needs. The cancel token is looked at every few MiB of unpacking.
struct EntryLimits {
  std::size_t maxNewSize = kMaxNewFileSize;
  std::string room = "the most a patch can make a file";  // "the room the disc has for file 12"
  const platform::CancelToken* cancel = nullptr;
  // Kept from entry to entry by a caller that applies many: a block that entries share is then
  // unpacked twice at most.
  ChangeBlockCache* blockCache = nullptr;
};

// Unpacks the block at blockOffset a record at a time, each record's bytes straight into the
// target, so the stream is never held. A block of one repeated symbol is applied without being
// unpacked: its records are all alike (all empty, for symbol 0), so applying the first is applying
// them all. A block of two or more leaves longer than maxChangeStreamLength(target.size()), a
// record that reaches past the target or past the unpacked data throws PatchDamagedError (the
// target may then hold some records already); a cancel throws DecodeCancelled. With a cache, a
// block met before is applied from the effect it keeps.
void applyChangeRecords(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                        std::span<std::uint8_t> target, const platform::CancelToken* cancel = nullptr,
                        ChangeBlockCache* cache = nullptr);

// The new contents of the file that entry `entryIndex` describes, or nothing when the file stays
// as it is (an empty result is a file that becomes empty). The old contents are only read. Bytes
// of the new contents that neither the old contents nor a change record fill are 0. An entry that
// is damaged, does not fit these old contents or passes the limits throws PatchDamagedError naming
// the entry; its sizes are checked before anything is unpacked.
std::optional<std::vector<std::uint8_t>> applyPatchEntry(std::span<const std::uint8_t> oldContents,
                                                         const PatchData& patch, std::size_t entryIndex,
                                                         const EntryLimits& limits = {});

// What can be known of an entry without the old contents.
struct CheckedEntry {
  // False when the entry cannot change its file (NoChange, or a whole-file entry whose new size
  // is -1).
  bool mayChange = false;
  // A whole-file entry's new size, which is the new contents' length; nothing for an entry that
  // changes nothing or a chunked one, whose length depends on the old contents.
  std::optional<std::uint32_t> newSize;
};

// Checks, without the old contents, as much of the entry as can be checked: its type, a whole-file
// header, its new size and its block against the limits (a repeated symbol's records whole, any
// other block's header, code tree and length), a chunked entry's first record. Throws
// PatchDamagedError naming the entry. Run before the first write, so a damaged patch stops a run
// early.
CheckedEntry checkPatchEntry(const PatchData& patch, std::size_t entryIndex, const EntryLimits& limits = {});

}  // namespace quill
