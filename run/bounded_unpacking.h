#pragma once
// What the patch may make the run unpack, bounded by what the disc has room for: no file larger
// than its place, no change records longer than such a file needs, no README larger than the
// sectors after the game data. A real patch is far inside every bound; a crafted one is refused
// before its blocks are unpacked, and a cancel stops the unpacking of a long block.
//
// The bounds, in bytes:
//   executable      kExecutableSize (887 sectors): the run writes exactly this much of it back
//   game file i     from where it would be placed to the end of its group (files 1..141 end by
//                   sector 202494, files 161..1143 by the README at 278075); before the run
//                   places anything, the whole group
//   change records  9 per byte of the target, plus 8 (maxChangeStreamLength)
//   README          (kMaxSectorNumber + 1 - kReadmeSector) sectors of 2048 bytes, and at most the
//                   256 MiB any block may hold
// Together the files can be no larger than the two groups, so the sum of everything unpacked is
// bounded too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "patch/huffman_decoder.h"
#include "patch/patch_data.h"
#include "patch/patch_entry.h"
#include "platform/cancel_token.h"
#include "run/game_file_table.h"

namespace quill {

// The room after sector 278075, up to the last sector an address can name.
std::uint64_t readmeRoom();
// Game file i's room before anything is placed: its whole group.
std::uint64_t gameFileGroupRoom(std::size_t index);

EntryLimits executableLimits(const platform::CancelToken* cancel);
EntryLimits gameFileLimits(std::size_t index, std::uint64_t room, const platform::CancelToken* cancel);
DecodeLimits readmeLimits(const platform::CancelToken* cancel);

// checkPatchEntry, applyPatchEntry and decodeBlock under these limits. A file that would pass its
// room is the run's FilesDoNotFit (as the planner says it), a cancel the run's cancellation
// (RunError), other damage stays PatchDamagedError.
void checkExecutableEntry(const PatchData& patch);
// Before anything is placed: the file would start at its group's first sector.
// Gives whether the entry may change the file (see checkPatchEntry).
bool checkGameFileEntry(const PatchData& patch, std::size_t index);
std::optional<std::vector<std::uint8_t>> patchedExecutable(std::span<const std::uint8_t> executable,
                                                           const PatchData& patch,
                                                           const platform::CancelToken* cancel);
// `firstSector` is where the planner would place the file, `room` what it has from there.
std::optional<std::vector<std::uint8_t>> patchedGameFile(std::span<const std::uint8_t> contents,
                                                         const PatchData& patch, std::size_t index,
                                                         std::uint64_t firstSector, std::uint64_t room,
                                                         const platform::CancelToken* cancel);
// README.PDF unpacked a piece at a time, within its room and the cap: whatever length its block
// states, no more than the pieces asked for and the block's code table is ever held.
class ReadmeStream {
 public:
  ReadmeStream(const PatchData& patch, const ReadmeRecord& record, const platform::CancelToken* cancel);
  std::uint64_t length() const { return decoder_.length(); }
  // The next piece.size() bytes, at most what is left.
  void read(std::span<std::uint8_t> piece);

 private:
  BlockDecoder decoder_;
};

// Unpacks the whole README through a small buffer and drops it: its block is sound. Gives its
// length.
std::uint64_t checkReadme(const PatchData& patch, const ReadmeRecord& record, const platform::CancelToken* cancel);

}  // namespace quill
