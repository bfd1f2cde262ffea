/*
 * Cuts raw fuzzer input into the parts each fuzzer needs, and builds inputs from those parts. Each
 * builder is the inverse of its split: splitBlockInput on blockInput's output gives back the block
 * at its offset, and splitEntryInput on entryInput's output gives back the old contents and the
 * entry. patchWithEntry then wraps an entry in a patch whose offsets all point at it.
 */
#include "fuzz_inputs.h"

#include <algorithm>
#include <stdexcept>

#include "patch/patch_layout.h"
#include "platform/byte_order.h"

namespace quill::fuzz {

BlockInput splitBlockInput(std::span<const std::uint8_t> input) {
  // Empty input gives empty data at offset 0.
  if (input.empty()) return {input, 0};
  // The modulo maps any first byte onto 0..15; for example, 0x25 (37) gives offset 5.
  return {input.subspan(1), input[0] % kBlockOffsetChoices};
}

std::vector<std::uint8_t> blockInput(std::size_t blockOffset, std::span<const std::uint8_t> block) {
  if (blockOffset >= kBlockOffsetChoices) throw std::invalid_argument("block offset out of range");
  // Holds the offset byte plus blockOffset filler bytes. With offset 5 the block starts at input
  // index 6, which is index 5 of the data that splitBlockInput returns.
  std::vector<std::uint8_t> input(1 + blockOffset, 0xA5);
  input[0] = static_cast<std::uint8_t>(blockOffset);
  input.insert(input.end(), block.begin(), block.end());
  return input;
}

EntryInput splitEntryInput(std::span<const std::uint8_t> input) {
  // With fewer than two bytes there is no length field, so there are no old contents and the whole
  // input is the entry.
  if (input.size() < kOldLengthFieldSize) return {{}, input};
  const std::size_t stated = getU16le(input.first<kOldLengthFieldSize>());
  const std::span<const std::uint8_t> rest = input.subspan(kOldLengthFieldSize);
  // A stated length past the end is clipped: stating 500 with 100 bytes left gives 100 bytes of
  // old contents and an empty entry.
  const std::size_t oldLength = std::min(stated, rest.size());
  return {rest.first(oldLength), rest.subspan(oldLength)};
}

std::vector<std::uint8_t> entryInput(std::span<const std::uint8_t> oldContents,
                                     std::span<const std::uint8_t> entry) {
  if (oldContents.size() > 0xFFFF) throw std::invalid_argument("old contents above 65535 bytes");
  // Low byte first, as getU16le reads it back.
  std::vector<std::uint8_t> input{static_cast<std::uint8_t>(oldContents.size()),
                                  static_cast<std::uint8_t>(oldContents.size() >> 8)};
  input.insert(input.end(), oldContents.begin(), oldContents.end());
  input.insert(input.end(), entry.begin(), entry.end());
  return input;
}

PatchData patchWithEntry(std::span<const std::uint8_t> entry) {
  std::vector<std::uint8_t> bytes(kPatchFixedPartSize + entry.size(), 0);
  // Every entry offset and the README offset hold the fixed part's size, so they all point just
  // past it, where the entry is copied; the rest of the fixed part stays zero.
  for (std::size_t k = 0; k < kEntryCount; ++k) {
    putU32le(&bytes[kEntryOffsetsOffset + 4 * k], static_cast<std::uint32_t>(kPatchFixedPartSize));
  }
  putU32le(&bytes[kReadmeOffsetOffset], static_cast<std::uint32_t>(kPatchFixedPartSize));
  std::copy(entry.begin(), entry.end(), bytes.begin() + kPatchFixedPartSize);
  return PatchData(std::move(bytes));
}

}  // namespace quill::fuzz
