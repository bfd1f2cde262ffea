#include "run/game_files.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "patch/patch_entry.h"
#include "run/bounded_unpacking.h"
#include "platform/file.h"
#include "run/disc_layout.h"
#include "run/run_error.h"

namespace quill {
namespace {

constexpr int kProgressRange = static_cast<int>(kGameFileCount);  // 1144
// Game file i's new contents: patched in memory where its size allows, else (empty or too large
// to hold) its old contents, which are left to be streamed from the source.
struct NewContents {
  std::optional<std::vector<std::uint8_t>> held;
  std::uint64_t length;
};

// The patched contents are bounded by what the disc has left for the file where the planner would
// place it.
NewContents newContentsOf(ImageFile& source, const PatchData& patch, const GameFileEntry& entry, std::size_t index,
                          const GameFilePlanner& planner, const platform::CancelToken& cancel) {
  source.seekToSector(entry.lba);
  if (!isPatchedGameFileSize(entry.size)) return {std::nullopt, static_cast<std::uint64_t>(entry.size)};
  std::vector<std::uint8_t> contents(static_cast<std::size_t>(entry.size));
  source.readUserData(contents);
  std::optional<std::vector<std::uint8_t>> patched = patchedGameFile(contents, patch, index, planner.firstSectorFor(index), planner.roomFor(index), &cancel);
  std::vector<std::uint8_t> result = patched ? std::move(*patched) : std::move(contents);
  const std::uint64_t length = result.size();
  return {std::move(result), length};
}

// Goes through the moved game files in order, with a progress step for every index: each one's new
// contents, placed as soon as their length is known (before anything of the file is written: a
// patch of a few bytes can make every file 256 MiB long, and the file that does not fit is
// refused before it can fill the disk), then handed to `write`.
template <typename Write>
void forEachMovedGameFile(ImageFile& source, const PatchData& patch, const GameFileTable& table,
                          GameFilePlanner& planner, RunView& view, const platform::CancelToken& cancel,
                          Write&& write) {
  view.resetProgress();
  view.setProgressRange(kProgressRange);
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    view.stepProgress();
    if (!isMovedGameFile(i)) continue;
    stopIfCancelled(cancel);
    NewContents contents = newContentsOf(source, patch, table[i], i, planner, cancel);
    write(i, planner.place(i, contents.length), contents);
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
  forEachMovedGameFile(source, patch, release.fileTable, planner, view, cancel,
                       [&](std::size_t index, const GameFileEntry& placed, const NewContents& contents) {
                         if (contents.held) {
                           target.writeSectors(gameFileName(index), placed.lba, *contents.held);
                         } else {
                           target.writeSectorsFrom(gameFileName(index), placed.lba, contents.length,
                                                   [&](std::span<std::uint8_t> piece) {
                                                     source.readUserData(piece);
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
