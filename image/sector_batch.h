#pragma once
// How many sectors the readers and writers of sectors move with one system call: 448 raw sectors,
// 1,053,696 bytes, about 1 MiB. In bench/pipeline_bench (encode, write, read back and judge
// 64 MiB on tmpfs) it beat the 32 sectors a call it replaces by about a tenth, both with the check
// after the writing and beside it. A buffer of one batch is the largest any of them holds, so the
// run's memory stays small whatever the image.

#include <cstddef>

#include "image/sector_layout.h"

namespace quill {

inline constexpr std::size_t kBatchSectors = 448;
inline constexpr std::size_t kBatchRawSize = kBatchSectors * kRawSectorSize;

}  // namespace quill
