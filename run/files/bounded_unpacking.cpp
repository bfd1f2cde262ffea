/*
 * Sets how large each patch entry's result may grow, and wraps every unpack so that a cancel
 * becomes a Cancelled RunError and a new size that is too large can first be refused with a
 * clearer message. The executable may grow to the larger group's room and a game file to its
 * group's room. The README may fill the sectors from kReadmeSector to the last addressable sector,
 * but no more than kMaxUnpackedLength. checkReadme unpacks the README through a buffer of at most
 * 1 MiB, so its length is learned and its block judged without holding it whole.
 */
#include "run/files/bounded_unpacking.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "image/sector_layout.h"
#include "patch/patch_error.h"
#include "run/disc/disc_layout.h"
#include "run/files/game_file_placement.h"
#include "run/outcome/run_error.h"

namespace quill {
namespace {

// Runs `unpack`; a cancel becomes the run's, a file above its room `tooLarge(size)`.
template <typename Unpack, typename TooLarge>
auto bounded(Unpack&& unpack, TooLarge&& tooLarge) {
  try {
    return unpack();
  } catch (const DecodeCancelled&) {
    throw RunError(RunResultKind::Cancelled, "");
  } catch (const NewSizeAboveLimit& error) {
    // If tooLarge returns instead of throwing its own error, the original NewSizeAboveLimit is
    // rethrown unchanged.
    tooLarge(error.size());
    throw;
  }
}

// A new size above the largest room stays what it is: a damaged entry.
void aboveEveryRoom(std::uint64_t) {}

// The README is checked through a buffer of this size.
constexpr std::size_t kReadmePiece = 1024 * 1024;

// A room wider than size_t becomes SIZE_MAX, the largest limit size_t can hold, instead of
// wrapping to a small value.
std::size_t clampedToSize(std::uint64_t bytes) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(bytes, SIZE_MAX));
}

}  // namespace

std::uint64_t readmeRoom() { return (std::uint64_t{kMaxSectorNumber} + 1 - kReadmeSector) * kUserDataSize; }

// For a file in the first group the room is 202494 - 29069 = 173425 sectors of user data; for a
// file in the second group it is 278075 - 202494 = 75581 sectors.
std::uint64_t gameFileGroupRoom(std::size_t index) {
  const GameFileGroup group = gameFileGroupOf(index);
  return std::uint64_t{group.endSector - group.firstSector} * kUserDataSize;
}

// Files 1 and 161 stand for the two groups; by the sums above, the first group's room is the
// larger.
std::uint64_t largestFileRoom() { return std::max(gameFileGroupRoom(1), gameFileGroupRoom(kSecondGroupFirstFile)); }

EntryLimits executableLimits(const platform::CancelToken* cancel) {
  EntryLimits limits;
  limits.maxNewSize = clampedToSize(largestFileRoom());
  limits.room = "the largest room the disc has for a file";
  limits.cancel = cancel;
  return limits;
}

EntryLimits gameFileLimits(std::size_t index, std::uint64_t room, const platform::CancelToken* cancel) {
  const GameFileGroup group = gameFileGroupOf(index);
  EntryLimits limits;
  limits.maxNewSize = clampedToSize(room);
  limits.room = "the room the disc has for file " + std::to_string(index) + " (its group ends at sector " +
                std::to_string(group.endSector - 1) + ")";
  limits.cancel = cancel;
  return limits;
}

DecodeLimits readmeLimits(const platform::CancelToken* cancel) {
  DecodeLimits limits;
  // Whichever is smaller: the sectors left after kReadmeSector, or kMaxUnpackedLength.
  limits.maxLength = clampedToSize(std::min<std::uint64_t>(readmeRoom(), static_cast<std::uint64_t>(kMaxUnpackedLength)));
  limits.reason = "the room the disc has for README.PDF from sector " + std::to_string(kReadmeSector) + " on";
  limits.cancel = cancel;
  return limits;
}

void checkExecutableEntry(const PatchData& patch) {
  // Checked with no cancel token; a size above every room is left as NewSizeAboveLimit.
  bounded([&] { checkPatchEntry(patch, 0, executableLimits(nullptr)); }, aboveEveryRoom);
}

CheckedEntry checkGameFileEntry(const PatchData& patch, std::size_t index) {
  // The refusal here names the group's first sector, whereas patchedGameFile is passed the file's
  // own first sector.
  const std::uint32_t first = gameFileGroupOf(index).firstSector;
  return bounded([&] { return checkPatchEntry(patch, patchEntryForGameFile(index), gameFileLimits(index, gameFileGroupRoom(index), nullptr)); },
          [&](std::uint64_t size) { refuseEndingPastGroup(index, first, size); });
}

std::optional<std::vector<std::uint8_t>> patchedExecutable(std::span<const std::uint8_t> executable,
                                                           const PatchData& patch,
                                                           const platform::CancelToken* cancel) {
  auto patched = bounded([&] { return applyPatchEntry(executable, patch, 0, executableLimits(cancel)); }, aboveEveryRoom);
  // Its place holds exactly this much: a longer form loses its tail, a shorter one is padded.
  if (patched) patched->resize(kExecutableSize, 0);
  return patched;
}

std::optional<std::vector<std::uint8_t>> patchedGameFile(std::span<const std::uint8_t> contents,
                                                         const PatchData& patch, std::size_t index,
                                                         std::uint64_t firstSector, std::uint64_t room,
                                                         const platform::CancelToken* cancel,
                                                         ChangeBlockCache* blockCache) {
  return bounded(
      [&] {
        EntryLimits limits = gameFileLimits(index, room, cancel);
        // Only this path passes a block cache; the checking paths leave the limits' default.
        limits.blockCache = blockCache;
        return applyPatchEntry(contents, patch, patchEntryForGameFile(index), limits);
      },
      [&](std::uint64_t size) { refuseEndingPastGroup(index, firstSector, size); });
}

ReadmeStream::ReadmeStream(const PatchData& patch, const ReadmeRecord& record, const platform::CancelToken* cancel)
    : decoder_(bounded([&] { return BlockDecoder(patch.bytes(), record.blockOffset, readmeLimits(cancel)); },
                       [](std::uint64_t) {})) {}

void ReadmeStream::read(std::span<std::uint8_t> piece) {
  bounded([&] { decoder_.decodeInto(piece); }, [](std::uint64_t) {});
}

std::uint64_t checkReadme(const PatchData& patch, const ReadmeRecord& record, const platform::CancelToken* cancel) {
  ReadmeStream readme(patch, record, cancel);
  // The buffer holds min(length, 1 MiB): a 3 MiB README is read in three full pieces, a 100-byte
  // one in one piece of 100 bytes, and an empty one allocates nothing and skips the loop.
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(readme.length(), kReadmePiece)));
  for (std::uint64_t left = readme.length(); left > 0;) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    readme.read(std::span(piece).first(size));
    left -= size;
  }
  return readme.length();
}

}  // namespace quill
