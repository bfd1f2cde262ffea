#pragma once
// Generated original and translated game files for the tests of the patch maker: text-like and
// executable-like files, files made of chunks with either alignment, and edits like a
// translator's (text that grows and shrinks, scattered byte changes, chunks rewritten). The same
// seed gives the same files on every machine.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quill::test {

using Bytes = std::vector<std::uint8_t>;

// Words, spaces and line ends, with a 0 byte ending each line of dialogue.
Bytes textLikeFile(std::mt19937& random, std::size_t size);
// Skewed bytes (small values and a few opcodes common) broken up by runs of zeros.
Bytes executableLikeFile(std::mt19937& random, std::size_t size);
// `count` chunks of 8 to maxChunkSize bytes (header included), laid out as the game lays them out.
Bytes chunkedFile(std::mt19937& random, std::size_t alignment, std::size_t count, std::size_t maxChunkSize);

// Some runs of text replaced by longer or shorter ones: the length changes.
Bytes retranslatedText(std::mt19937& random, const Bytes& original);
// A few scattered bytes and short runs changed in place: the length stays.
Bytes patchedInPlace(std::mt19937& random, const Bytes& original);
// Some chunks rewritten (growing, shrinking, or changed in place, the first word included), the
// rest kept, then laid out again: later chunks move, the sector-tail rule applying at their places.
Bytes retranslatedChunks(std::mt19937& random, const Bytes& original, std::size_t alignment);

// One generated case: what it is, the original file, and its translation.
struct TranslationCase {
  std::string kind;
  Bytes original;
  Bytes translated;
};

// A case of each kind: text growing and shrinking, an executable-like file patched in place,
// chunked files of both alignments, a file grown at its end, one cut short, one emptied, one
// filled from empty, one unchanged.
std::vector<TranslationCase> translationCases(std::mt19937& random, std::size_t typicalSize);

}  // namespace quill::test
