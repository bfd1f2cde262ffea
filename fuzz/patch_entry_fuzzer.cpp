// checkPatchEntry and applyPatchEntry on an arbitrary entry and arbitrary old contents. A damaged
// entry, or one that does not fit the old contents, is a PatchDamagedError; anything else (a
// crash, a read outside a buffer, undefined behaviour, another exception) is a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz_inputs.h"
#include "patch/patch_entry.h"
#include "patch/patch_error.h"
#include "platform/byte_order.h"

namespace {

using quill::fuzz::kFuzzedEntry;

// A new size is bounded only by the room its caller gives, as the run gives each file the room its
// disc has for it; the fuzzer gives every entry this much.
quill::EntryLimits fuzzedLimits() {
  quill::EntryLimits limits;
  limits.maxNewSize = 16 << 20;
  limits.room = "the fuzzer's room";
  return limits;
}

// A whole-file entry may make a file of up to that room, zero-filled before its changes are
// unpacked, from nine bytes. Above this size such entries only get the check, so that the fuzzer's
// time goes to the records and chunks rather than to clearing memory.
constexpr std::int32_t kLargestWholeFileApplied = 1 << 20;

bool isLargeWholeFile(std::span<const std::uint8_t> entry) {
  return entry.size() >= quill::kWholeFileUnreadOffset && entry[0] == 1 &&
         quill::getI32le(&entry[quill::kWholeFileSizeOffset]) > kLargestWholeFileApplied;
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "patch_entry_fuzzer: %s\n", what);
  std::abort();
}

// A chunked entry meets old contents that hold no chunk: its records are never read, so only
// then may applying succeed where the check before the first write refused.
bool holdsNoChunk(std::span<const std::uint8_t> oldContents) {
  return oldContents.empty() || oldContents[0] == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const quill::fuzz::EntryInput input = quill::fuzz::splitEntryInput({bytes, size});
  // Owned copies of exactly their length, so that a read past either one is caught.
  const std::vector<std::uint8_t> oldContents(input.oldContents.begin(), input.oldContents.end());
  const quill::PatchData patch = quill::fuzz::patchWithEntry(input.entry);

  bool checked = true;
  try {
    quill::checkPatchEntry(patch, kFuzzedEntry, fuzzedLimits());
  } catch (const quill::PatchDamagedError&) {
    checked = false;
  }
  if (isLargeWholeFile(input.entry)) return 0;
  try {
    const std::optional<std::vector<std::uint8_t>> result = quill::applyPatchEntry(oldContents, patch, kFuzzedEntry, fuzzedLimits());
    const std::uint8_t type = input.entry[0];  // applying read it, so it is there
    if (!checked && !((type == 2 || type == 3) && holdsNoChunk(oldContents))) {
      finding("applyPatchEntry accepted an entry that checkPatchEntry refused");
    }
    if (type == 1 && result) {
      const std::int32_t newSize = quill::getI32le(&input.entry[1]);
      if (result->size() != static_cast<std::size_t>(newSize)) finding("whole-file result of the wrong size");
    }
    if (type == 0 && result) finding("a NoChange entry changed the file");
  } catch (const quill::PatchDamagedError&) {
    // The expected outcome for a damaged entry.
  }
  return 0;
}
