#include "run/game_files.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/sector_writer.h"
#include "patch/patch_entry.h"
#include "platform/file.h"
#include "run/boot_sectors.h"
#include "run/game_file_placement.h"
#include "run/game_file_table.h"
#include "run/release_checks.h"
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

GameFileTable readGameFileTable(ImageFile& image) {
  std::array<std::uint8_t, kGameFileTableSize> bytes;
  image.seekToSector(kGameFileTableSector);
  image.readUserData(bytes);
  return GameFileTable(bytes);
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
// Gives the length written. beforeWriting sees that length before any byte of it is written.
std::uint64_t extractGameFile(ImageFile& image, const PatchData& patch, const GameFileEntry& entry,
                              std::size_t index, WorkingDirectory& directory,
                              const std::function<void(std::uint64_t)>& beforeWriting) {
  if (entry.size < 0) {
    throw RunError("The game's file table is damaged: file " + std::to_string(index) +
                   " has a negative size.");
  }
  image.seekToSector(entry.lba);
  const auto path = directory.gameFilePath(index);
  platform::File out(path, platform::OpenMode::CreateExclusive);
  directory.track(path);
  std::uint64_t length = static_cast<std::uint64_t>(entry.size);
  if (isPatchedGameFileSize(entry.size)) {
    std::vector<std::uint8_t> contents(static_cast<std::size_t>(entry.size));
    image.readUserData(contents);
    const std::optional<std::vector<std::uint8_t>> patched =
        applyPatchEntry(contents, patch, patchEntryForGameFile(index));
    const std::vector<std::uint8_t>& newContents = patched ? *patched : contents;
    beforeWriting(newContents.size());
    out.write(newContents);
    length = newContents.size();
  } else {
    beforeWriting(length);
    copyUnchanged(image, static_cast<std::uint32_t>(entry.size), out);
  }
  out.close();
  return length;
}

// Writes game file j back at its planned place and deletes its temporary file.
void reinsertGameFile(ImageFile& image, const GameFileEntry& planned, std::size_t index,
                      WorkingDirectory& directory) {
  const auto path = directory.gameFilePath(index);
  {
    platform::File in(path, platform::OpenMode::ReadOnly);
    if (in.length() != static_cast<std::uint64_t>(planned.size)) {
      throw RunError("The temporary file '" + path.string() + "' changed during the run.");
    }
  }
  if (writeFileAsSectors(image, planned.lba, path) != FileWriteResult::Written) {
    throw platform::FileError("open", path, "the temporary file can no longer be opened");
  }
  directory.remove(path);
}

// Copies the moved game files out (patched), then writes them back in their new places. The
// working directory and its files are gone when this returns, whatever happened.
GameFileTable moveGameFiles(ImageFile& image, const PatchData& patch, const GameFileTable& original,
                            RunView& view) {
  WorkingDirectory directory;

  view.resetProgress();
  view.setProgressRange(kProgressRange);
  GameFileLengths newLengths{};
  // A patch of a few bytes can make every file 256 MiB long. The file that takes its group past
  // the room it has is refused before its temporary file is written, with the message placement
  // gives (it depends only on this file and those before it), instead of after every file has
  // been extracted and the disk perhaps filled.
  std::uint64_t groupSectors = 0;
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    view.stepProgress();
    if (!isMovedGameFile(i)) continue;
    if (i == kSecondGroupFirstFile) groupSectors = 0;
    const std::uint64_t room =
        i < kSecondGroupFirstFile ? kSecondGroupSector - kFirstGroupSector : kReadmeSector - kSecondGroupSector;
    newLengths[i] = extractGameFile(image, patch, original[i], i, directory, [&](std::uint64_t length) {
      groupSectors += sectorsForBytes(length);
      if (groupSectors > room) {
        newLengths[i] = length;
        placeGameFiles(original, newLengths);  // throws for this file or an earlier one
      }
    });
  }

  view.setStatusText("Reinserting patched files");
  view.resetProgress();
  // Every place is known before the first game file goes back: a misfit writes none of them.
  const GameFileTable placed = placeGameFiles(original, newLengths);
  for (std::size_t j = 1; j < kGameFileCount; ++j) {
    view.stepProgress();
    if (!isMovedGameFile(j)) continue;
    reinsertGameFile(image, placed[j], j, directory);
  }
  return placed;
}

}  // namespace

RunOutcome patchGameFiles(ImageFile& image, const PatchData& patch, RunView& view) {
  std::vector<std::uint8_t> executable;
  if (checkExecutable(image, executable) != RunOutcome::Completed) return RunOutcome::BadExecutable;
  patchExecutable(image, patch, executable);
  executable = {};

  const GameFileTable original = readGameFileTable(image);
  const GameFileTable placed = moveGameFiles(image, patch, original, view);
  const auto tableBytes = placed.toBytes();
  writeBufferAsSectors(image, kGameFileTableSector, tableBytes);
  return RunOutcome::Completed;
}

}  // namespace quill
