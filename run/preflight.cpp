#include "run/preflight.h"

#include <algorithm>
#include <array>
#include <string>

#include "patch/huffman_decoder.h"
#include "patch/patch_entry.h"
#include "patch/patch_error.h"
#include "patch/patch_layout.h"
#include "run/bounded_unpacking.h"
#include "run/run_error.h"
#include "platform/path_text.h"

namespace quill {
namespace {

GameFileTable readGameFileTable(ImageFile& image) {
  std::array<std::uint8_t, kGameFileTableSize> bytes;
  image.seekToSector(kGameFileTableSector);
  image.readUserData(bytes);
  const GameFileTable table(bytes);
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    // The table has no checksum; a negative size would be a negative byte count to copy.
    if (isMovedGameFile(i) && table[i].size < 0) {
      throw RunError(RunResultKind::BadFileTable, "file " + std::to_string(i) + " has a negative size.");
    }
  }
  return table;
}

// The image must hold every sector that the checks and the file table name: a short image would
// read as zeros there and be "patched" with files of zeros.
void requireWholeImage(ImageFile& image, const GameFileTable& table) {
  std::uint64_t reach = std::max<std::uint64_t>(kClearedFirstSector + kClearedSectorCount,
                                                kExecutableSector + sectorsForBytes(kExecutableSize));
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    if (table[i].size > 0) {
      reach = std::max(reach, table[i].lba + sectorsForBytes(static_cast<std::uint64_t>(table[i].size)));
    }
  }
  const std::uint64_t sectors = image.file().length() / kRawSectorSize;
  if (sectors < reach) {
    throw RunError(RunResultKind::Refused, "The image '" + platform::pathText(image.path()) + "' is cut short: it holds " +
                                               std::to_string(sectors) + " sectors, but the game's files reach sector " +
                                               std::to_string(reach - 1) + ".");
  }
}

void checkPatchStructure(const PatchData& patch, CheckedRelease& release, const platform::CancelToken* cancel) {
  if (patch.size() < kPatchFixedPartSize) {
    throw PatchDamagedError("the file is shorter than its fixed part of " +
                                std::to_string(kPatchFixedPartSize) + " bytes",
                            patch.size());
  }
  // Each entry within the room the disc has for its file (before anything is placed: its group).
  checkExecutableEntry(patch);
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    if (isMovedGameFile(i) && isPatchedGameFileSize(release.fileTable[i].size)) checkGameFileEntry(patch, i);
  }
  // Unpacking the README whole is the only way to know its block is sound; it is bounded by the
  // sectors the disc has after the game data.
  release.readmeRecord = readmeRecord(patch);
  release.readme = unpackedReadme(patch, release.readmeRecord, cancel);
}

}  // namespace

RunOutcome checkBeforeWriting(ImageFile& image, const PatchData& patch, CheckedRelease& release,
                              const platform::CancelToken* cancel) {
  ReleaseData data;
  const RunOutcome outcome = checkRelease(image, data);
  release.rootDirectory = data.rootDirectory;
  if (outcome != RunOutcome::Completed) return outcome;
  release.executable = std::move(data.executable);
  release.fileTable = readGameFileTable(image);
  requireWholeImage(image, release.fileTable);
  checkPatchStructure(patch, release, cancel);
  return RunOutcome::Completed;
}

}  // namespace quill
