#include "run/game_files.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/sector_writer.h"
#include "patch/patch_entry.h"
#include "platform/file.h"
#include "run/disc_layout.h"
#include "run/game_file_placement.h"
#include "run/run_error.h"
#include "run/working_directory.h"

namespace quill {
namespace {

constexpr int kProgressRange = static_cast<int>(kGameFileCount);  // 1144

// The executable keeps its size: a longer patched form loses its tail, a shorter one is padded.
void patchExecutable(ImageFile& image, const PatchData& patch, const std::vector<std::uint8_t>& executable) {
  std::optional<std::vector<std::uint8_t>> patched = applyPatchEntry(executable, patch, 0);
  if (patched) {
    patched->resize(kExecutableSize, 0);
    writeBufferAsSectors(image, kExecutableSector, *patched);
  } else {
    writeBufferAsSectors(image, kExecutableSector, executable);
  }
}

// Copies a file that is not patched (empty, or too large to hold) through a bounded buffer.
void copyUnchanged(ImageFile& image, std::uint32_t size, platform::File& out) {
  constexpr std::size_t kCopyBufferSize = 32 * kUserDataSize;
  std::vector<std::uint8_t> buffer(std::min<std::size_t>(size, kCopyBufferSize));
  for (std::uint32_t left = size; left > 0;) {
    const std::span<std::uint8_t> piece(buffer.data(), std::min<std::size_t>(left, buffer.size()));
    image.readUserData(piece);
    out.write(piece);
    left -= static_cast<std::uint32_t>(piece.size());
  }
}

// Copies game file i out of the image into its temporary file, patched where its entry says so.
// beforeWriting sees the new length before any byte of the file is written.
void extractGameFile(ImageFile& image, const PatchData& patch, const GameFileEntry& entry,
                     std::size_t index, WorkingDirectory& directory,
                     const std::function<void(std::uint64_t)>& beforeWriting) {
  image.seekToSector(entry.lba);
  const auto path = directory.gameFilePath(index);
  platform::File out(path, platform::OpenMode::CreateExclusive);
  directory.track(path);
  if (isPatchedGameFileSize(entry.size)) {
    std::vector<std::uint8_t> contents(static_cast<std::size_t>(entry.size));
    image.readUserData(contents);
    const std::optional<std::vector<std::uint8_t>> patched =
        applyPatchEntry(contents, patch, patchEntryForGameFile(index));
    const std::vector<std::uint8_t>& newContents = patched ? *patched : contents;
    beforeWriting(newContents.size());
    out.write(newContents);
  } else {
    beforeWriting(static_cast<std::uint64_t>(entry.size));
    copyUnchanged(image, static_cast<std::uint32_t>(entry.size), out);
  }
  out.close();
}

// Writes game file j back at its planned place and deletes its temporary file.
void reinsertGameFile(ImageFile& image, const GameFileEntry& planned, std::size_t index,
                      WorkingDirectory& directory) {
  const auto path = directory.gameFilePath(index);
  {
    platform::File in(path, platform::OpenMode::ReadOnly);
    if (in.length() != static_cast<std::uint64_t>(planned.size)) {
      throw platform::FileError("read", path, "the temporary file changed during the run");
    }
  }
  if (writeFileAsSectors(image, planned.lba, path) != FileWriteResult::Written) {
    throw platform::FileError("open", path, "the temporary file can no longer be opened");
  }
  directory.remove(path);
}

// Copies the moved game files out (patched), then writes them back in their new places. Each file
// is placed as soon as its new length is known, before its temporary file is written: a patch of a
// few bytes can make every file 256 MiB long, and the file that does not fit is refused before
// it can fill the disk. The working directory and its files are gone when this returns, whatever
// happened.
GameFileTable moveGameFiles(ImageFile& image, const PatchData& patch, const GameFileTable& original,
                            RunView& view) {
  WorkingDirectory directory;
  GameFilePlanner planner(original);

  view.resetProgress();
  view.setProgressRange(kProgressRange);
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    view.stepProgress();
    if (!isMovedGameFile(i)) continue;
    extractGameFile(image, patch, original[i], i, directory,
                    [&](std::uint64_t length) { planner.place(i, length); });
  }

  view.setStatusText("Reinserting patched files");
  view.resetProgress();
  for (std::size_t j = 1; j < kGameFileCount; ++j) {
    view.stepProgress();
    if (!isMovedGameFile(j)) continue;
    reinsertGameFile(image, planner.table()[j], j, directory);
  }
  return planner.table();
}

}  // namespace

void patchGameFiles(ImageFile& image, const PatchData& patch, const CheckedRelease& release, RunView& view) {
  patchExecutable(image, patch, release.executable);
  const GameFileTable placed = moveGameFiles(image, patch, release.fileTable, view);
  const auto tableBytes = placed.toBytes();
  writeBufferAsSectors(image, kGameFileTableSector, tableBytes);
}

}  // namespace quill
