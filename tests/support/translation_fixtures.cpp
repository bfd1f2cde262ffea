/*
 * Generates random test files, and edits like a translator's, from one std::mt19937 for the patch
 * maker's tests. Text and executable-like files are built byte by byte. Chunked files are lists of
 * chunks with a size word, laid out by chunksLaidOut, which retranslatedChunks reuses after
 * splitting an original with splitChunks and editing its chunks. Every value is drawn from the
 * shared generator in a fixed order, so moving or adding a draw changes every file generated after
 * it.
 */
#include "support/translation_fixtures.h"

#include <algorithm>
#include <array>

#include "patch/chunk_list.h"
#include "platform/byte_order.h"

namespace quill::test {
namespace {

// Inclusive at both ends: pick(random, 0, 11) can return 11.
std::size_t pick(std::mt19937& random, std::size_t low, std::size_t high) {
  return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

const std::array<std::string, 16> kWords = {"the",   "sword", "castle", "of",     "Quillmere", "whispered",
                                            "and",   "you",   "must",   "return", "before",    "dawn",
                                            "night", "gate",  "a",      "!"};

void appendText(std::mt19937& random, Bytes& out, std::size_t length) {
  const std::size_t end = out.size() + length;
  // Whole words are appended until past end, then cut back, so the last word may stop partway; a
  // length of 0 appends nothing.
  while (out.size() < end) {
    const std::string& word = kWords[pick(random, 0, kWords.size() - 1)];
    out.insert(out.end(), word.begin(), word.end());
    const std::size_t mark = pick(random, 0, 11);
    // Line end 1 in 12, 0 byte 1 in 12, otherwise a space.
    out.push_back(mark == 0 ? '\n' : mark == 1 ? 0 : ' ');
  }
  out.resize(end);
}

Bytes chunksLaidOut(std::size_t alignment, const std::vector<Bytes>& chunks) {
  // Each chunk at the next multiple of the alignment, moved on by the sector-tail rule; zeros
  // between chunks and up to the alignment after the last.
  Bytes joined;
  std::size_t position = 0;
  for (const Bytes& chunk : chunks) {
    position = chunkStart(position);
    joined.resize(position, 0);
    joined.insert(joined.end(), chunk.begin(), chunk.end());
    // The next candidate start is the end rounded up to the alignment; for example, 13 bytes with
    // alignment 4 gives 16. chunkStart then applies the sector-tail rule to it.
    position = (joined.size() + alignment - 1) / alignment * alignment;
  }
  // Pads after the last chunk with zeros up to its aligned end.
  joined.resize(position, 0);
  return joined;
}

Bytes makeChunk(std::mt19937& random, std::size_t size) {
  Bytes chunk;
  chunk.push_back(static_cast<std::uint8_t>(pick(random, 1, 255)));  // a first byte of 0 would end the file
  chunk.push_back(static_cast<std::uint8_t>(pick(random, 0, 3)));
  chunk.push_back(0);
  chunk.push_back(0);
  chunk.resize(kChunkHeaderSize);
  // The size word counts the whole chunk, header included, and text fills the rest, so size must
  // be at least kChunkHeaderSize.
  putU32le(&chunk[kChunkSizeWordOffset], static_cast<std::uint32_t>(size));
  appendText(random, chunk, size - kChunkHeaderSize);
  return chunk;
}

}  // namespace

Bytes textLikeFile(std::mt19937& random, std::size_t size) {
  Bytes out;
  appendText(random, out, size);
  return out;
}

Bytes executableLikeFile(std::mt19937& random, std::size_t size) {
  static constexpr std::array<std::uint8_t, 6> kOpcodes = {0x27, 0xBD, 0x8F, 0xAF, 0x03, 0xE0};
  // The mean is (1 - 0.08) / 0.08 = 11.5, so most bytes are small; values above 255 wrap in the
  // cast.
  std::geometric_distribution<int> small(0.08);
  Bytes out;
  while (out.size() < size) {
    // Kind 0 (1 in 8) adds a run of 1..40 zeros, kinds 1..2 an opcode byte, and the rest a small
    // value.
    const std::size_t kind = pick(random, 0, 7);
    if (kind == 0) {
      out.insert(out.end(), pick(random, 1, 40), 0);
    } else if (kind <= 2) {
      out.push_back(kOpcodes[pick(random, 0, kOpcodes.size() - 1)]);
    } else {
      out.push_back(static_cast<std::uint8_t>(small(random)));
    }
  }
  // A zero run can overshoot, so the file is cut back to size.
  out.resize(size);
  return out;
}

Bytes chunkedFile(std::mt19937& random, std::size_t alignment, std::size_t count, std::size_t maxChunkSize) {
  std::vector<Bytes> chunks;
  for (std::size_t i = 0; i < count; ++i) chunks.push_back(makeChunk(random, pick(random, kChunkHeaderSize, maxChunkSize)));
  return chunksLaidOut(alignment, chunks);
}

Bytes retranslatedText(std::mt19937& random, const Bytes& original) {
  Bytes out = original;
  const std::size_t edits = pick(random, 1, 6);
  // Each edit deletes up to 60 bytes at a random place (clipped at the end) and inserts 0..90
  // bytes of text there. An empty original, or one emptied by an edit, ends the loop.
  for (std::size_t e = 0; e < edits && !out.empty(); ++e) {
    const std::size_t at = pick(random, 0, out.size() - 1);
    const std::size_t removed = std::min(out.size() - at, pick(random, 0, 60));
    Bytes replacement;
    appendText(random, replacement, pick(random, 0, 90));
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + removed));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), replacement.begin(), replacement.end());
  }
  return out;
}

Bytes patchedInPlace(std::mt19937& random, const Bytes& original) {
  Bytes out = original;
  if (out.empty()) return out;
  const std::size_t edits = pick(random, 1, 12);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t at = pick(random, 0, out.size() - 1);
    const std::size_t length = std::min(out.size() - at, pick(random, 1, 24));
    // XOR with a value in 1..255 always changes the byte it hits, though a later overlapping edit
    // can change it back.
    for (std::size_t i = 0; i < length; ++i) out[at + i] = static_cast<std::uint8_t>(out[at + i] ^ pick(random, 1, 255));
  }
  return out;
}

Bytes retranslatedChunks(std::mt19937& random, const Bytes& original, std::size_t alignment) {
  ChunkList list;
  splitChunks(list, alignment, original);
  std::vector<Bytes> chunks;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto chunk = list.chunk(i);
    chunks.emplace_back(chunk.begin(), chunk.end());
  }
  for (Bytes& chunk : chunks) {
    // Values 0..2 choose grow, shrink or patch. Values 3 and 4, and 1 on a chunk that is only a
    // header, keep the chunk as it was.
    const std::size_t what = pick(random, 0, 4);
    if (what == 0) {  // grows
      appendText(random, chunk, pick(random, 1, 300));
    } else if (what == 1 && chunk.size() > kChunkHeaderSize) {  // shrinks
      chunk.resize(pick(random, kChunkHeaderSize, chunk.size() - 1));
    } else if (what == 2) {  // changed in place, the first word too
      chunk = patchedInPlace(random, chunk);
      // Keeps the first byte nonzero, as makeChunk does.
      if (chunk[0] == 0) chunk[0] = 1;
    }
    // Rewritten for every chunk, so a patched chunk's altered size word is restored, and grown or
    // shrunk chunks state their new length.
    putU32le(&chunk[kChunkSizeWordOffset], static_cast<std::uint32_t>(chunk.size()));
  }
  return chunksLaidOut(alignment, chunks);
}

std::vector<TranslationCase> translationCases(std::mt19937& random, std::size_t typicalSize) {
  std::vector<TranslationCase> cases;
  const auto add = [&](std::string kind, Bytes original, Bytes translated) {
    cases.push_back({std::move(kind), std::move(original), std::move(translated)});
  };
  Bytes text = textLikeFile(random, typicalSize);
  add("text retranslated", text, retranslatedText(random, text));
  Bytes code = executableLikeFile(random, typicalSize);
  add("executable-like patched in place", code, patchedInPlace(random, code));
  // One 4-aligned chunk per 400 bytes of typicalSize, at least 2, and a quarter as many
  // 2048-aligned ones, also at least 2: typicalSize 4000 gives 10 and 2.
  const std::size_t chunkCount = std::max<std::size_t>(2, typicalSize / 400);
  Bytes chunked4 = chunkedFile(random, kChunkAlignmentWord, chunkCount, 700);
  add("chunks aligned to 4", chunked4, retranslatedChunks(random, chunked4, kChunkAlignmentWord));
  Bytes chunked2048 = chunkedFile(random, kChunkAlignmentSector, std::max<std::size_t>(2, chunkCount / 4), 3000);
  add("chunks aligned to 2048", chunked2048, retranslatedChunks(random, chunked2048, kChunkAlignmentSector));
  Bytes grown = executableLikeFile(random, typicalSize);
  Bytes grownTranslated = grown;
  appendText(random, grownTranslated, pick(random, 1, typicalSize));
  add("grown at its end", grown, grownTranslated);
  Bytes cut = textLikeFile(random, typicalSize);
  // The cut keeps between 1 and size - 1 bytes, which needs a typicalSize of at least 2.
  add("cut short", cut, Bytes(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(pick(random, 1, cut.size() - 1))));
  add("emptied", textLikeFile(random, typicalSize), {});
  add("filled from empty", {}, textLikeFile(random, typicalSize));
  Bytes same = executableLikeFile(random, typicalSize);
  add("unchanged", same, same);
  return cases;
}

}  // namespace quill::test
