#pragma once
// The synthetic release-like image that patch_run_fuzzer patches: the default small game files,
// a few of them laid out as chunks so that chunked entries have something to apply to. make_seeds
// builds its patch seeds for exactly this image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/synthetic_image.h"

namespace quill::fuzz {

constexpr std::size_t kChunked4File = 7;        // in the first group
constexpr std::size_t kChunked2048File = 12;    // in the first group
constexpr std::size_t kSecondChunked4File = 170;  // in the second group

// The chunks each chunked file holds, in order.
std::vector<std::vector<std::uint8_t>> fuzzImageChunks(std::size_t file);
// The chunks' alignment in that file: 4 or 2048.
std::size_t fuzzImageAlignment(std::size_t file);

test::SyntheticImageOptions fuzzImageOptions();

}  // namespace quill::fuzz
