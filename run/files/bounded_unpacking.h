#pragma once
// What the patch may make the run unpack, bounded by what the disc has room for: no game file
// larger than its place, no change records longer than their target may take, no README larger
// than the sectors after the game data. Each bound is drawn where no patch the run could apply
// reaches: a file past its room could never be written, whatever the patch. A crafted patch is
// refused before its blocks are unpacked, and a cancel stops the unpacking of a long block.
//
// The bounds, in bytes:
//   executable      its patched form is written as its first kExecutableSize bytes, whatever
//                   length the entry makes (a shorter one is padded with zeros); only a new size
//                   above the largest room the disc has for any file (the first group's) is
//                   refused
//   game file i     from where it would be placed to the end of its group (files 1..141 end by
//                   sector 202494, files 161..1143 by the README at 278075); before the run
//                   places anything, the whole group
//   change records  16 per byte of the target, plus 4 KiB (maxChangeStreamLength); a repeated
//                   symbol is applied without being unpacked and needs no bound
//   README          (kMaxSectorNumber + 1 - kReadmeSector) sectors of 2048 bytes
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
#include "run/disc/game_file_table.h"

namespace quill {

// The room after sector 278075, up to the last sector an address can name.
std::uint64_t readmeRoom();
// Game file i's room before anything is placed: its whole group.
std::uint64_t gameFileGroupRoom(std::size_t index);
// The largest room the disc has for any one file: the first group's.
std::uint64_t largestFileRoom();

EntryLimits executableLimits(const platform::CancelToken* cancel);
EntryLimits gameFileLimits(std::size_t index, std::uint64_t room, const platform::CancelToken* cancel);
DecodeLimits readmeLimits(const platform::CancelToken* cancel);

// checkPatchEntry, applyPatchEntry and decodeBlock under these limits. A game file that would pass
// its room is the run's FilesDoNotFit (as the planner says it), a cancel the run's cancellation
// (RunError), other damage stays PatchDamagedError.
void checkExecutableEntry(const PatchData& patch);
// Before anything is placed: the file would start at its group's first sector.
CheckedEntry checkGameFileEntry(const PatchData& patch, std::size_t index);
// The executable's new contents as the run writes them: exactly kExecutableSize bytes, the
// entry's result cut or padded with zeros to that length; nothing when the entry leaves it as it is.
std::optional<std::vector<std::uint8_t>> patchedExecutable(std::span<const std::uint8_t> executable,
                                                           const PatchData& patch,
                                                           const platform::CancelToken* cancel);
// `firstSector` is where the planner would place the file, `room` what it has from there. The
// cache, kept from file to file, makes a block that entries share be unpacked twice at most.
std::optional<std::vector<std::uint8_t>> patchedGameFile(std::span<const std::uint8_t> contents,
                                                         const PatchData& patch, std::size_t index,
                                                         std::uint64_t firstSector, std::uint64_t room,
                                                         const platform::CancelToken* cancel,
                                                         ChangeBlockCache* blockCache = nullptr);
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
