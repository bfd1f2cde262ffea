#include "run/preflight.h"

#include <array>

#include "image/sector_layout.h"
#include "patch/huffman_decoder.h"
#include "patch/patch_entry.h"
#include "patch/patch_error.h"
#include "patch/patch_layout.h"
#include "run/boot_sectors.h"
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

  const ReadmeRecord readme = readmeRecord(patch);
  const std::size_t readmeLength = decodeBlock(patch.bytes(), readme.blockOffset).size();
  const std::uint64_t readmeSectors = sectorsForSize(readmeLength);
  if (readmeSectors > 0 && kReadmeSector + readmeSectors - 1 > kMaxSectorNumber) {
    throw PatchDamagedError("the README (" + std::to_string(readmeLength) +
                                " bytes) would run past the last sector of a disc",
                            readme.blockOffset);
  }
}

}  // namespace

RunOutcome checkBeforeWriting(ImageFile& image, const PatchData& patch) {
  if (RunOutcome outcome = checkRelease(image); outcome != RunOutcome::Completed) return outcome;
  checkPatchStructure(image, patch);
  return RunOutcome::Completed;
}

}  // namespace quill
