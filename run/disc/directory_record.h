#pragma once

#include <cstddef>

namespace quill {

// An ISO 9660 directory record: its length at byte 0, the extent's first sector and the data
// length each little-endian before its big-endian twin (at 2 and 10), the identifier's length at
// 32 and the identifier from 33 on, so no record is shorter than 33 bytes.
constexpr std::size_t kRecordLengthOffset = 0;
constexpr std::size_t kRecordExtentOffset = 2;
constexpr std::size_t kRecordDataLengthOffset = 10;
constexpr std::size_t kRecordIdentifierLengthOffset = 32;
constexpr std::size_t kRecordIdentifierOffset = 33;
constexpr std::size_t kRecordMinimumSize = kRecordIdentifierOffset;

}  // namespace quill
