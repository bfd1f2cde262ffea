/*
 * Describes the synthetic image the fuzzers use. Three game files are built from fixed chunks laid
 * out at their alignment, and the image options give those files exactly that size and content,
 * while every other file keeps the default contents.
 */
#include "fuzz_image.h"

#include "support/entry_builder.h"

namespace quill::fuzz {

std::vector<std::vector<std::uint8_t>> fuzzImageChunks(std::size_t file) {
  switch (file) {
    case kChunked4File:
      return {test::makeChunk(1, 12, 0x11), test::makeChunk(2, 10, 0x22), test::makeChunk(3, 2020, 0x33),
              test::makeChunk(4, 40, 0x44)};
    case kChunked2048File:
      return {test::makeChunk(5, 100, 0x55), test::makeChunk(6, 3000, 0x66), test::makeChunk(7, 8, 0x77)};
    case kSecondChunked4File:
      return {test::makeChunk(8, 64, 0x88), test::makeChunk(9, 9, 0x99)};
    default:
      return {};
  }
}

// Only kChunked2048File is aligned to 2048 bytes; the others are aligned to 4.
std::size_t fuzzImageAlignment(std::size_t file) { return file == kChunked2048File ? 2048 : 4; }

test::SyntheticImageOptions fuzzImageOptions() {
  test::SyntheticImageOptions options;
  for (std::size_t file : {kChunked4File, kChunked2048File, kSecondChunked4File}) {
    // The size comes from the laid-out bytes themselves, so it matches what the contents callback
    // returns.
    options.sizes[file] =
        static_cast<std::int32_t>(test::layOutChunks(fuzzImageAlignment(file), fuzzImageChunks(file)).size());
  }
  options.contents = [](std::size_t index, std::int32_t size) {
    if (index == kChunked4File || index == kChunked2048File || index == kSecondChunked4File) {
      return test::layOutChunks(fuzzImageAlignment(index), fuzzImageChunks(index));
    }
    return test::defaultGameFileContents(index, size);
  };
  return options;
}

}  // namespace quill::fuzz
