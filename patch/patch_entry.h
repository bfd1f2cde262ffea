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
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "patch/patch_data.h"
#include "platform/cancel_token.h"

namespace quill {

enum class EntryType : std::uint8_t { NoChange, WholeFile, Chunked4, Chunked2048 };

constexpr std::int32_t kUnchangedSize = -1;
// No file of the game comes close; a larger new size can only come from a damaged entry.
constexpr std::int32_t kMaxNewFileSize = 256 * 1024 * 1024;

constexpr std::size_t kEntryTypeSize = 1;
constexpr std::size_t kWholeFileSizeOffset = kEntryTypeSize;               // 1
constexpr std::size_t kWholeFileUnreadOffset = kWholeFileSizeOffset + 4;   // 5
constexpr std::size_t kWholeFileBlockOffset = kWholeFileUnreadOffset + 4;  // 9

constexpr std::size_t kChunkRecordSizeOffset = 1;                                   // after an unread byte
constexpr std::size_t kUnchangedChunkRecordSize = kChunkRecordSizeOffset + 4;       // 5
constexpr std::size_t kChunkRecordBlockLengthOffset = kUnchangedChunkRecordSize;    // 5
constexpr std::size_t kChunkRecordBlockOffset = kChunkRecordBlockLengthOffset + 4;  // 9

constexpr std::size_t kChangeRecordHeaderSize = 8;  // offset, length

// The longest change-record stream that a target of `targetSize` bytes can need. The finest
// records rewrite one byte each, with their 8-byte header: 9 stream bytes per byte of the target.
// A real encoder writes each byte of the target at most once (a later record over an earlier one
// would only repeat bytes), plus at most one empty record: 9 * targetSize + 8.
constexpr std::uint64_t maxChangeStreamLength(std::uint64_t targetSize) {
  return (kChangeRecordHeaderSize + 1) * targetSize + kChangeRecordHeaderSize;
}

// What the caller lets one entry make: no new file (or, for a chunked entry, no laid-out result)
// larger than the room the disc has for it, and a change-record stream no longer than that size
// needs. The cancel token is looked at every few MiB of unpacking.
struct EntryLimits {
  std::size_t maxNewSize = kMaxNewFileSize;
  std::string room = "the most a patch can make a file";  // "the room the disc has for file 12"
  const platform::CancelToken* cancel = nullptr;
};

// Unpacks the block at blockOffset and copies each of its change records into the target. A block
// longer than maxChangeStreamLength(target.size()), a record that reaches past the target or past
// the unpacked data throws PatchDamagedError; a cancel throws DecodeCancelled.
void applyChangeRecords(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                        std::span<std::uint8_t> target, const platform::CancelToken* cancel = nullptr);

// The new contents of the file that entry `entryIndex` describes, or nothing when the file stays
// as it is (an empty result is a file that becomes empty). The old contents are only read. Bytes
// of the new contents that neither the old contents nor a change record fill are 0. An entry that
// is damaged, does not fit these old contents or passes the limits throws PatchDamagedError naming
// the entry; its sizes are checked before anything is unpacked.
std::optional<std::vector<std::uint8_t>> applyPatchEntry(std::span<const std::uint8_t> oldContents,
                                                         const PatchData& patch, std::size_t entryIndex,
                                                         const EntryLimits& limits = {});

// Checks, without the old contents, as much of the entry as can be checked: its type, a whole-file
// header, its new size and its block's header and code tree against the limits, a chunked entry's
// first record. Throws PatchDamagedError naming the entry. Run before the first write, so a
// damaged patch stops a run early.
void checkPatchEntry(const PatchData& patch, std::size_t entryIndex, const EntryLimits& limits = {});

}  // namespace quill
