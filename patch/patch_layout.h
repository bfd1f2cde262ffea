#pragma once
// Where things lie in a patch file (*.qpf). Every offset counts from the file's first byte.

#include <cstddef>
#include <cstdint>

namespace quill {

constexpr std::size_t kVersionTextOffset = 4;        // bytes 0..3 are never read
constexpr std::size_t kVersionTextSize = 16;         // UTF-16LE, zero-ended within the field
constexpr std::size_t kChangelogTextOffset = kVersionTextOffset + kVersionTextSize;   // 20
constexpr std::size_t kChangelogTextSize = 20480;
constexpr std::size_t kPatchHeaderSize = kChangelogTextOffset + kChangelogTextSize;   // 20500
constexpr std::size_t kEntryOffsetsOffset = kPatchHeaderSize;
constexpr std::size_t kEntryCount = 1145;            // entry 0 is the executable, i + 1 game file i
constexpr std::size_t kReadmeOffsetOffset = kEntryOffsetsOffset + 4 * kEntryCount;   // 25080
constexpr std::size_t kPatchFixedPartSize = kReadmeOffsetOffset + 4;                  // 25084

static_assert(kPatchHeaderSize == 20500 && kReadmeOffsetOffset == 25080);

// ReadmeRecord: README size (u32), 4 unread bytes, then the compressed README contents.
constexpr std::size_t kReadmeBlockOffsetInRecord = 8;

}  // namespace quill
