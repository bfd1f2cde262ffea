#include "run/game_files.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "image/sector_writer.h"
#include "patch/patch_entry.h"
#include "run/bounded_unpacking.h"
#include "platform/file.h"
#include "run/disc_layout.h"
#include "run/run_error.h"

namespace quill {
namespace {

constexpr int kProgressRange = static_cast<int>(kGameFileCount);  // 1144
// Files that are not patched are copied through a buffer of this many bytes.
constexpr std::size_t kCopyBufferSize = 32 * kUserDataSize;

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

// Streams an unpatched file's user data from the source's current position into `deliver`.
template <typename Deliver>
void streamUnchanged(ImageFile& source, std::uint64_t length, const platform::CancelToken& cancel, Deliver&& deliver) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyBufferSize)));
  for (std::uint64_t left = length; left > 0;) {
    const std::span<std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
    source.readUserData(piece);
    deliver(piece);
    left -= piece.size();
    stopIfCancelled(cancel);
  }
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

}  // namespace

void writePatchedExecutable(ImageFile& target, const PatchData& patch, const CheckedRelease& release) {
  // The executable keeps its size: a longer patched form loses its tail, a shorter one is padded.
  // Its change records are bounded by its 887 sectors: unpacked in well under a second, no cancel.
  std::optional<std::vector<std::uint8_t>> patched = patchedExecutable(release.executable, patch, nullptr);
  if (patched) {
    patched->resize(kExecutableSize, 0);
    writeBufferAsSectors(target, kExecutableSector, *patched);
  } else {
    writeBufferAsSectors(target, kExecutableSector, release.executable);
  }
}

void writeGameFileTable(ImageFile& target, const GameFileTable& table) {
  const auto bytes = table.toBytes();
  writeBufferAsSectors(target, kGameFileTableSector, bytes);
}

GameFileTable writeMovedGameFiles(ImageFile& source, ImageFile& target, const PatchData& patch,
                                  const CheckedRelease& release, RunView& view,
                                  const platform::CancelToken& cancel) {
  GameFilePlanner planner(release.fileTable);
  forEachMovedGameFile(source, patch, release.fileTable, planner, view, cancel,
                       [&](std::size_t, const GameFileEntry& placed, const NewContents& contents) {
                         if (contents.held) {
                           writeBufferAsSectors(target, placed.lba, *contents.held);
                           return;
                         }
                         writeSectorsFrom(target, placed.lba, contents.length, [&](std::span<std::uint8_t> piece) {
                           source.readUserData(piece);
                           stopIfCancelled(cancel);
                         });
                       });
  return planner.table();
}

ExtractedGameFiles::ExtractedGameFiles(ImageFile& source, const PatchData& patch, const CheckedRelease& release,
                                       RunView& view, const platform::CancelToken& cancel)
    : planner_(release.fileTable) {
  forEachMovedGameFile(source, patch, release.fileTable, planner_, view, cancel,
                       [&](std::size_t index, const GameFileEntry&, const NewContents& contents) {
                         const auto path = directory_.gameFilePath(index);
                         platform::File out(path, platform::OpenMode::CreateExclusive);
                         directory_.track(path);
                         if (contents.held) {
                           out.write(*contents.held);
                         } else {
                           streamUnchanged(source, contents.length, cancel,
                                           [&](std::span<const std::uint8_t> piece) { out.write(piece); });
                         }
                         out.close();
                       });
}

const GameFileTable& ExtractedGameFiles::reinsert(ImageFile& target, RunView& view, const platform::CancelToken& cancel) {
  view.resetProgress();
  for (std::size_t j = 1; j < kGameFileCount; ++j) {
    view.stepProgress();
    if (!isMovedGameFile(j)) continue;
    stopIfCancelled(cancel);
    const GameFileEntry& planned = planner_.table()[j];
    const auto path = directory_.gameFilePath(j);
    {
      platform::File in(path, platform::OpenMode::ReadOnly);
      if (in.length() != static_cast<std::uint64_t>(planned.size)) {
        throw platform::FileError("read", path, "the temporary file changed during the run");
      }
    }
    if (writeFileAsSectors(target, planned.lba, path) != FileWriteResult::Written) {
      throw platform::FileError("open", path, "the temporary file can no longer be opened");
    }
    directory_.remove(path);
  }
  return planner_.table();
}

}  // namespace quill
