/*
 * Keeps a run from writing into another track (audio, say) that shares the data track's file. With
 * a cue sheet, refuseThroughSheet compares where each later track begins with runWriteEnd and
 * reads no sectors. Without one, refuseBareImage reads every sector from gameDataEnd up to
 * runWriteEnd, or up to the image's end if that comes sooner, and refuses at the first sector that
 * is neither all zeros nor a sector carrying its own sync and address. Either way, a refusal is a
 * RunError of kind Refused, thrown before the run writes anything. gameDataEnd takes the larger of
 * the file table's reach and the end of every root directory record.
 */
#include "run/checks/later_tracks.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "image/sector_batch.h"
#include "platform/byte_order.h"
#include "platform/path_text.h"
#include "run/disc/disc_layout.h"
#include "run/disc/directory_record.h"
#include "run/checks/file_table_verdict.h"
#include "run/outcome/run_error.h"

namespace quill {
namespace {

[[noreturn]] void refuse(const std::string& detail) { throw RunError(RunResultKind::Refused, detail); }

bool isAllZeros(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Why the raw sector cannot be the data track's own sector `number`, or nothing when it can.
std::optional<std::string> foreignSector(std::span<const std::uint8_t, kRawSectorSize> sector, std::uint64_t number) {
  if (isAllZeros(sector)) return std::nullopt;  // a hole or an area never written: nothing to lose
  if (!std::equal(kSyncPattern.begin(), kSyncPattern.end(), sector.begin())) return "has no sync pattern";
  // The address is built for at most kMaxSectorNumber. A number past that is foreign whatever its
  // header holds, because no header can name it.
  const auto address = sectorAddress(static_cast<std::uint32_t>(std::min<std::uint64_t>(number, kMaxSectorNumber)));
  if (number > kMaxSectorNumber || !std::equal(address.begin(), address.end(), sector.begin() + kHeaderOffset)) {
    return "carries the address of another sector";
  }
  return std::nullopt;
}

void refuseThroughSheet(const CheckedRelease& release, const CueDisc& cue) {
  const std::uint64_t writeEnd = runWriteEnd(release);
  for (const CueTrackPlace* track : cue.laterTracksInDataFile()) {
    // A track with no known first sector cannot be compared. A track beginning at or after
    // writeEnd lies past every write, so it is passed over.
    if (!track->firstSector || *track->firstSector >= writeEnd) continue;
    refuse("Track " + std::to_string(track->number) + " (" + track->mode + ") begins at sector " +
           std::to_string(*track->firstSector) + " of '" + track->fileName +
           "', in the data track's file, and the patch writes up to sector " + std::to_string(writeEnd - 1) +
           ": it would overwrite that track. The data track must be in a file of its own (one file per track, "
           "as preservation sets keep discs).");
  }
  // A track the run would reach if its file were the data track's: without knowing, nothing is written.
  for (const CueTrackPlace* track : cue.tracksOfUnknownFile()) {
    if (!track->firstSector || *track->firstSector >= writeEnd) continue;
    // When present, fileUnknownBecause holds the error that kept the file from being matched. Its
    // text is appended after a space, so the refusal reads as one paragraph.
    const std::string why =
        track->fileUnknownBecause ? std::string(" ") + track->fileUnknownBecause->what() : "";
    refuse("Track " + std::to_string(track->number) + " (" + track->mode + ") begins at sector " +
           std::to_string(*track->firstSector) + " of '" + track->fileName +
           "', and whether that file is the data track's cannot be told." + why +
           " If it is, the patch, which writes up to sector " + std::to_string(writeEnd - 1) +
           ", would overwrite that track.");
  }
}

void refuseBareImage(ImageFile& image, const CheckedRelease& release) {
  // Only whole sectors count, so a partial last sector is never judged here.
  const std::uint64_t imageSectors = image.file().length() / kRawSectorSize;
  const std::uint64_t first = gameDataEnd(release);
  // Sectors past the image's current end are not scanned: the run grows the image there, and
  // nothing lies there to overwrite.
  const std::uint64_t end = std::min(runWriteEnd(release), imageSectors);
  std::vector<std::uint8_t> batch(kBatchSectors * kRawSectorSize);
  for (std::uint64_t sector = first; sector < end;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBatchSectors, end - sector));
    // Each batch seeks again before it reads.
    image.seekToSector(static_cast<std::uint32_t>(sector));
    const std::span<std::uint8_t> raw(batch.data(), count * kRawSectorSize);
    const std::size_t read = image.read(raw);
    // Any bytes a short read leaves unfilled are zeroed, so foreignSector takes them as unwritten
    // rather than as the previous batch's contents.
    std::fill(raw.begin() + static_cast<std::ptrdiff_t>(read), raw.end(), std::uint8_t{0});
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t number = sector + i;
      const auto why = foreignSector(std::span<const std::uint8_t, kRawSectorSize>(raw.data() + i * kRawSectorSize, kRawSectorSize), number);
      // The scan stops at the first foreign sector, through the throw in refuse.
      if (!why) continue;
      refuse("Sector " + std::to_string(number) + " of '" + platform::pathText(image.path()) + "' " + *why +
             ": another track, audio perhaps, follows the game's data in this file, and the patch would overwrite it. "
             "Open the image through its .cue sheet, which says where each track begins.");
    }
    sector += count;
  }
}

}  // namespace

std::uint64_t runWriteEnd(const CheckedRelease& release) {
  // README.PDF starts at kReadmeSector and takes as many sectors as its length needs. The moved
  // files end before it, so this bounds every write.
  return std::uint64_t{kReadmeSector} + sectorsForBytes(release.readmeLength);
}

std::uint64_t gameDataEnd(const CheckedRelease& release) {
  // Only reach is kept here, which counts the fixed areas and every sized file. The image size of
  // 0 and the Release origin just let the table be judged.
  std::uint64_t end = judgeFileTable(release.fileTable, 0, FileTableOrigin::Release).reach;
  const RootDirectoryData& directory = release.rootDirectory;
  // Walks the records in sector 22's user data, stepping by each record's own length byte.
  for (std::size_t at = 0; at + kRecordMinimumSize <= directory.size();) {
    const std::size_t length = directory[at + kRecordLengthOffset];
    if (length == 0) break;  // the records end; the rest of the sector is padding
    // A record shorter than the minimum, or one running past the sector, ends the walk instead of
    // being read out of bounds.
    if (length < kRecordMinimumSize || at + length > directory.size()) break;
    const std::uint64_t extent = getU32le(&directory[at + kRecordExtentOffset]);
    const std::uint64_t dataLength = getU32le(&directory[at + kRecordDataLengthOffset]);
    // Each record's extent plus its sector count can only raise end, so the result covers the
    // furthest record and the table together.
    end = std::max(end, extent + sectorsForBytes(dataLength));
    at += length;
  }
  return end;
}

void refuseWritingIntoLaterTracks(ImageFile& image, const CheckedRelease& release, const std::optional<CueDisc>& cue) {
  // A sheet says where tracks begin, so no sector has to be read. Without one, the sectors
  // themselves are the only evidence.
  if (cue) {
    refuseThroughSheet(release, *cue);
  } else {
    refuseBareImage(image, release);
  }
}

}  // namespace quill
