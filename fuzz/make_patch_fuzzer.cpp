// The patch maker's output fed back to the decoder and the entry code: for arbitrary old and new
// contents, the entry the encoder makes passes the check before a run's first write and, applied
// by the run's own code, gives exactly the new contents; a block of the new contents decodes to
// itself; and a whole patch file laid out around them reads back. Any exception or difference is
// a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz_inputs.h"
#include "patch/entry_encoder.h"
#include "patch/huffman_decoder.h"
#include "patch/huffman_encoder.h"
#include "patch/patch_entry.h"
#include "patch/patch_writer.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "make_patch_fuzzer: %s\n", what);
  std::abort();
}

using Bytes = std::vector<std::uint8_t>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // The same cut as patch_entry_fuzzer's: old contents, then what follows them as new contents.
  const quill::fuzz::EntryInput input = quill::fuzz::splitEntryInput({bytes, size});
  const Bytes oldContents(input.oldContents.begin(), input.oldContents.end());
  const Bytes newContents(input.entry.begin(), input.entry.end());

  const Bytes block = quill::encodeBlock(newContents);
  if (quill::decodeBlock(block, 0) != newContents) finding("a block does not decode to its data");

  const quill::EncodedEntry entry = quill::encodeEntry(oldContents, newContents);
  const quill::PatchData patch = quill::fuzz::patchWithEntry(entry.bytes);
  quill::checkPatchEntry(patch, quill::fuzz::kFuzzedEntry);
  const std::optional<Bytes> applied = quill::applyPatchEntry(oldContents, patch, quill::fuzz::kFuzzedEntry);
  if ((applied ? *applied : oldContents) != newContents) finding("the entry does not give the new contents");
  if (!applied && oldContents != newContents) finding("a changed file got an entry that changes nothing");

  quill::PatchFileParts parts;
  parts.version = u"fuzz";
  parts.entries[quill::fuzz::kFuzzedEntry] = entry.bytes;
  parts.readme = oldContents;
  const quill::PatchData file(quill::layOutPatchFile(parts));
  const quill::ReadmeRecord readme = quill::readmeRecord(file);
  if (readme.readmeSize != oldContents.size() || quill::decodeBlock(file.bytes(), readme.blockOffset) != oldContents) {
    finding("the README does not read back");
  }
  const std::optional<Bytes> fromFile = quill::applyPatchEntry(oldContents, file, quill::fuzz::kFuzzedEntry);
  if ((fromFile ? *fromFile : oldContents) != newContents) finding("the entry in a whole patch file differs");
  return 0;
}
