#include "run/preflight.h"

#include <array>

#include "patch/huffman_decoder.h"
#include "patch/patch_entry.h"
#include "patch/patch_error.h"
#include "patch/patch_layout.h"
#include "run/game_file_table.h"
#include "run/game_files.h"
#include "run/release_checks.h"

namespace quill {
namespace {

void checkPatchStructure(ImageFile& image, const PatchData& patch) {
  if (patch.size() < kPatchFixedPartSize) {
    throw PatchDamagedError("the file is shorter than its fixed part of " +
                                std::to_string(kPatchFixedPartSize) + " bytes",
                            patch.size());
  }
  checkPatchEntry(patch, 0);

  std::array<std::uint8_t, kGameFileTableSize> tableBytes;
  image.seekToSector(kGameFileTableSector);
  image.readUserData(tableBytes);
  const GameFileTable table(tableBytes);
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    if (isMovedGameFile(i) && isPatchedGameFileSize(table[i].size)) {
      checkPatchEntry(patch, patchEntryForGameFile(i));
    }
  }

  // Unpacking the README whole is the only way to know its block is sound. Its length is capped
  // far below what would run past the last sector a header can address.
  const ReadmeRecord readme = readmeRecord(patch);
  decodeBlock(patch.bytes(), readme.blockOffset);
}

}  // namespace

RunOutcome checkBeforeWriting(ImageFile& image, const PatchData& patch) {
  if (RunOutcome outcome = checkRelease(image); outcome != RunOutcome::Completed) return outcome;
  checkPatchStructure(image, patch);
  return RunOutcome::Completed;
}

}  // namespace quill
