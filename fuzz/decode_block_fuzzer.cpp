// decodeBlock on arbitrary bytes: a damaged block is a PatchDamagedError, anything else (a crash,
// a read outside the data, undefined behaviour, another exception) is a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_inputs.h"
#include "patch/huffman_decoder.h"
#include "patch/patch_error.h"
#include "platform/byte_order.h"

namespace {

// A tree of one leaf unpacks to L copies of its symbol without reading a bit: by design up to
// 2 GiB from a ten-byte block, where its caller allows that much. Above this length such blocks
// only get the header check, so that the fuzzer's time goes to code that reads the stream; every
// other block is decoded in full.
constexpr std::uint32_t kLargestOneLeafDecode = 1 << 20;

bool isLargeOneLeafBlock(std::span<const std::uint8_t> data, std::size_t offset) {
  try {
    const auto repeated = quill::repeatedSymbolOf(data, offset);
    return repeated && repeated->length > kLargestOneLeafDecode;
  } catch (const quill::PatchDamagedError&) {
    return false;  // decoding refuses it at once
  }
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "decode_block_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const quill::fuzz::BlockInput input = quill::fuzz::splitBlockInput({bytes, size});
  bool headerFits = true;
  try {
    quill::checkBlockHeader(input.data, input.blockOffset);
  } catch (const quill::PatchDamagedError&) {
    headerFits = false;
  }
  if (isLargeOneLeafBlock(input.data, input.blockOffset)) return 0;
  try {
    const std::vector<std::uint8_t> output = quill::decodeBlock(input.data, input.blockOffset);
    if (!headerFits) finding("decodeBlock accepted a block whose header check failed");
    const std::int32_t stated = quill::getI32le(&input.data[input.blockOffset]);
    if (output.size() != static_cast<std::size_t>(stated)) finding("output length differs from the stated length");
  } catch (const quill::PatchDamagedError&) {
    // The expected outcome for a damaged block.
  }
  return 0;
}
