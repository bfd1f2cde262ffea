#include "run/patching/game_files.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "patch/patch_entry.h"
#include "run/files/bounded_unpacking.h"
#include "platform/file.h"
#include "run/disc/disc_layout.h"
#include "run/patching/game_file_source.h"
#include "run/outcome/run_error.h"

namespace quill {
namespace {

constexpr int kProgressRange = static_cast<int>(kGameFileCount);  // 1144
// Game file i's new contents: patched in memory where its size allows (`patched`, or, where the
// patch leaves the file as it was, its old contents in the buffer they were read into), else
// (empty or too large to hold) its old contents, which are left to be streamed from the source.
struct NewContents {
  std::optional<std::vector<std::uint8_t>> patched;
  bool held = false;
  std::uint64_t length = 0;
};

// The patched contents are bounded by what the disc has left for the file where the planner would
// place it. The old contents are read into `buffer`, kept from file to file: a new buffer for every
// file would cost more, in fresh memory to clear, than reading the file into it.
NewContents newContentsOf(GameFileSource& source, const PatchData& patch, const GameFileEntry& entry, std::size_t index,
                          const GameFilePlanner& planner, const platform::CancelToken& cancel,
                          std::vector<std::uint8_t>& buffer, ChangeBlockCache& blockCache) {
  source.seekToSector(entry.lba);
  if (!isPatchedGameFileSize(entry.size)) {
    return {.patched = std::nullopt, .held = false, .length = static_cast<std::uint64_t>(entry.size)};
  }
  buffer.resize(static_cast<std::size_t>(entry.size));
  source.readUserData(buffer);
  std::optional<std::vector<std::uint8_t>> patched =
      patchedGameFile(buffer, patch, index, planner.firstSectorFor(index), planner.roomFor(index), &cancel, &blockCache);
  const std::uint64_t length = patched ? patched->size() : buffer.size();
  return {.patched = std::move(patched), .held = true, .length = length};
}

// Goes through the moved game files in order, with a progress step for every index: each one's new
// contents, placed as soon as their length is known (before anything of the file is written: a
// patch of a few bytes can make every file hundreds of megabytes long, and the file that does not fit is
// refused before it can fill the disk), then handed to `write` with the bytes held, if they are.
template <typename Write>
void forEachMovedGameFile(GameFileSource& source, const PatchData& patch, const GameFileTable& table,
                          GameFilePlanner& planner, RunView& view, const platform::CancelToken& cancel,
                          Write&& write) {
  view.resetProgress();
  view.setProgressRange(kProgressRange);
  std::vector<std::uint8_t> buffer;
  ChangeBlockCache blockCache;
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    view.stepProgress();
    if (!isMovedGameFile(i)) continue;
    stopIfCancelled(cancel);
    const NewContents contents = newContentsOf(source, patch, table[i], i, planner, cancel, buffer, blockCache);
    std::optional<std::span<const std::uint8_t>> held;
    if (contents.held) held = contents.patched ? std::span<const std::uint8_t>(*contents.patched) : buffer;
    write(i, planner.place(i, contents.length), held, contents.length);
  }
}

// Game file i's piece: "%.4d.bin", as its temporary file is named.
std::string gameFileName(std::size_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "%.4zu.bin", index);
  return name;
}

}  // namespace

void writePatchedExecutable(RunTarget& target, const CheckedRelease& release) {
  target.writeSectors("executable", kExecutableSector, release.patchedExecutable);
}

void writeGameFileTable(RunTarget& target, const GameFileTable& table) {
  const auto bytes = table.toBytes();
  target.writeSectors("file-table", kGameFileTableSector, bytes);
}

GameFileTable writeMovedGameFiles(ImageFile& source, RunTarget& target, const PatchData& patch,
                                  const CheckedRelease& release, RunView& view,
                                  const platform::CancelToken& cancel) {
  GameFilePlanner planner(release.fileTable);
  GameFileSource files(source, patch, release, &cancel);
  forEachMovedGameFile(files, patch, release.fileTable, planner, view, cancel,
                       [&](std::size_t index, const GameFileEntry& placed,
                           std::optional<std::span<const std::uint8_t>> held, std::uint64_t length) {
                         if (held) {
                           target.writeSectors(gameFileName(index), placed.lba, *held);
                         } else {
                           target.writeSectorsFrom(gameFileName(index), placed.lba, length,
                                                   [&](std::span<std::uint8_t> piece) {
                                                     files.readUserData(piece);
                                                     stopIfCancelled(cancel);
                                                   });
                         }
                         // The last file of its group: the group's sectors after it stay as they were.
                         if (index == kFirstStayingFile - 1 || index == kGameFileCount - 1) {
                           const auto end = placed.lba + sectorsForBytes(static_cast<std::uint64_t>(placed.size));
                           target.sectorsLeftAlone(static_cast<std::uint32_t>(end), gameFileGroupOf(index).endSector);
                         }
                       });
  return planner.table();
}

}  // namespace quill
