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
#include <vector>

#include "patch/patch_data.h"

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

// Unpacks the block at blockOffset and copies each of its change records into the target.
// A record that reaches past the target or past the unpacked data throws PatchDamagedError.
void applyChangeRecords(std::span<const std::uint8_t> patchData, std::size_t blockOffset,
                        std::span<std::uint8_t> target);

// The new contents of the file that entry `entryIndex` describes, or nothing when the file stays
// as it is (an empty result is a file that becomes empty). The old contents are only read. Bytes
// of the new contents that neither the old contents nor a change record fill are 0. An entry that
// is damaged or does not fit these old contents throws PatchDamagedError naming the entry.
std::optional<std::vector<std::uint8_t>> applyPatchEntry(std::span<const std::uint8_t> oldContents,
                                                         const PatchData& patch, std::size_t entryIndex);

// Checks, without the old contents, as much of the entry as can be checked: its type, a whole-file
// header and its block's leaf table, a chunked entry's first record. Throws PatchDamagedError
// naming the entry. Run before the first write, so a damaged patch stops a run early. Gives false
// when the entry cannot change its file (NoChange, or a whole-file entry whose new size is -1).
bool checkPatchEntry(const PatchData& patch, std::size_t entryIndex);

}  // namespace quill
