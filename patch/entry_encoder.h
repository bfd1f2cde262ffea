#pragma once
// Patch entries made from a file's old and new contents, the inverse of applyPatchEntry: the
// change records that turn one into the other, and the smallest entry that carries them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "patch/patch_entry.h"

namespace quill {

// The unpacked change records that turn `before` into `after` (of the same length): one record
// per run of differing bytes, where two runs closer than a record's 8-byte header become one
// record that also carries the equal bytes between them. Bytes in [ignoredFirst, ignoredEnd) are
// taken as equal. Throws std::invalid_argument when the lengths differ.
std::vector<std::uint8_t> changeRecordsBetween(std::span<const std::uint8_t> before,
                                               std::span<const std::uint8_t> after,
                                               std::size_t ignoredFirst = 0, std::size_t ignoredEnd = 0);

struct EncodedEntry {
  EntryType type;
  std::vector<std::uint8_t> bytes;  // type byte first
};

// WholeFile: the new size and the compressed change records over the new length, against the old
// contents cut or zero-extended to it. Throws std::length_error when the new contents are longer
// than kMaxNewFileSize.
EncodedEntry wholeFileEntry(std::span<const std::uint8_t> oldContents, std::span<const std::uint8_t> newContents);

// Chunked4 (alignment 4) or Chunked2048: one record per chunk, -1 for a chunk that stays as it is.
// Nothing when either file does not split into chunks with this alignment that lay out again to
// exactly that file, or when the two hold different numbers of chunks.
std::optional<EncodedEntry> chunkedEntry(std::span<const std::uint8_t> oldContents,
                                         std::span<const std::uint8_t> newContents, std::size_t alignment);

// NoChange for equal contents; otherwise the smallest of the whole-file entry and the chunked
// entries that fit, the whole-file entry on a tie.
EncodedEntry encodeEntry(std::span<const std::uint8_t> oldContents, std::span<const std::uint8_t> newContents);

}  // namespace quill
