#pragma once
// Copying and comparing large sparse files by their data extents only: the fuzzed run's image is
// about 480 MB long but holds a few MB of data, and it is restored before every input.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quill::fuzz {

struct ByteRange {
  std::uint64_t begin;
  std::uint64_t end;  // one past the last byte
};

// The ranges of the file that hold data (SEEK_DATA / SEEK_HOLE); everything else reads as zeros.
std::vector<ByteRange> dataRanges(const std::filesystem::path& path);

// Replaces `to` with a new file of the same length as `from` holding its data ranges, with holes
// everywhere else. Throws std::system_error.
void copySparse(const std::filesystem::path& from, const std::vector<ByteRange>& fromData,
                std::uint64_t fromLength, const std::filesystem::path& to);

// True when both files have the same length and the same bytes, holes reading as zeros. Compares
// the data ranges of both, so a write into a hole of either is seen.
bool sameContents(const std::filesystem::path& a, const std::vector<ByteRange>& aData,
                  const std::filesystem::path& b);

}  // namespace quill::fuzz
