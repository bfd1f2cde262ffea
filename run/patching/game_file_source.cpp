/*
 * Gives the second stage a reader that returns the original image's sectors with the sectors the
 * run has already written laid over them: README.PDF, sector 22, the cleared sectors and the
 * executable. These are rebuilt from the checked release, not read back from the target. The
 * constructor unpacks, in one pass, only the README.PDF sectors that a moved file's extent covers.
 * seekToSector and readUserData keep sector_ in step, so overlayWrittenSectors knows which sectors
 * a buffer holds.
 */
#include "run/patching/game_file_source.h"

#include <algorithm>
#include <vector>

#include "run/patching/boot_sectors.h"
#include "run/files/bounded_unpacking.h"
#include "run/disc/disc_layout.h"

namespace quill {
namespace {

// A run of sectors [first, end) and the user data written there, read a sector's worth at a time.
struct WrittenArea {
  std::uint64_t first;
  std::uint64_t end;
};

// Copies into `userData` (the user data of the sectors from `readFirst` on) the bytes of `area`
// that it covers: `bytesAt(offset, piece)` gives the area's user data from byte `offset` on.
template <typename BytesAt>
void overlayArea(const WrittenArea& area, std::uint64_t readFirst, std::span<std::uint8_t> userData,
                 BytesAt&& bytesAt) {
  // A partial last sector counts as whole, and `to` then clips to the buffer. Example: readFirst
  // 100 and 5000 bytes give readEnd 103; area [102,110) yields from 4096, to 5000, and a 904-byte
  // piece at area offset 0.
  const std::uint64_t readEnd = readFirst + sectorsForBytes(userData.size());
  const std::uint64_t first = std::max(area.first, readFirst);
  const std::uint64_t end = std::min(area.end, readEnd);
  // No overlap, so the bytes stay as read.
  if (first >= end) return;
  const std::uint64_t from = (first - readFirst) * kUserDataSize;
  const std::uint64_t to = std::min<std::uint64_t>((end - readFirst) * kUserDataSize, userData.size());
  bytesAt((first - area.first) * kUserDataSize,
          userData.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

// The area's bytes from a buffer that holds them whole, zeros past its end (a last sector's fill).
void copyFrom(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::span<std::uint8_t> piece) {
  // Clearing first makes bytes past the buffer's end read as zero fill.
  std::fill(piece.begin(), piece.end(), std::uint8_t{0});
  if (offset >= bytes.size()) return;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), bytes.size() - offset));
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, piece.begin());
}

}  // namespace

GameFileSource::GameFileSource(ImageFile& image, const PatchData& patch, const CheckedRelease& release,
                               const platform::CancelToken* cancel)
    : image_(image), release_(release) {
  const std::uint64_t readmeEnd = kReadmeSector + sectorsForBytes(release.readmeLength);
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    const GameFileEntry& entry = release.fileTable[i];
    if (!isMovedGameFile(i) || entry.size <= 0) continue;
    // Each moved file's extent is clipped to README.PDF's sectors. try_emplace keeps one zeroed
    // entry per sector when extents overlap.
    const std::uint64_t first = std::max<std::uint64_t>(entry.lba, kReadmeSector);
    const std::uint64_t end = std::min(entry.lba + sectorsForBytes(static_cast<std::uint64_t>(entry.size)), readmeEnd);
    for (std::uint64_t s = first; s < end; ++s) readmeSectors_.try_emplace(s);
  }
  if (readmeSectors_.empty()) return;
  // One pass over README.PDF, as far as the last sector a file covers.
  ReadmeStream readme(patch, release.readmeRecord, cancel);
  std::array<std::uint8_t, kUserDataSize> skipped{};
  std::uint64_t sector = kReadmeSector;
  // The map iterates in ascending sector order, so one forward pass suffices. Sectors no file
  // needs are read into a scratch buffer and dropped.
  for (auto& [number, bytes] : readmeSectors_) {
    for (; sector < number; ++sector) readme.read(skipped);
    // These are the bytes of README.PDF left from this sector on. A last partial sector fills only
    // that much, and the rest stays zero.
    const std::uint64_t left = readme.length() - (sector - kReadmeSector) * kUserDataSize;
    readme.read(std::span(bytes).first(static_cast<std::size_t>(std::min<std::uint64_t>(left, kUserDataSize))));
    ++sector;
  }
}

void GameFileSource::seekToSector(std::uint32_t sector) {
  image_.seekToSector(sector);
  sector_ = sector;
}

void GameFileSource::readUserData(std::span<std::uint8_t> destination) {
  image_.readUserData(destination);
  overlayWrittenSectors(sector_, destination);
  // sector_ advances by whole sectors, as ImageFile consumes them.
  sector_ += sectorsForBytes(destination.size());
}

void GameFileSource::overlayWrittenSectors(std::uint64_t first, std::span<std::uint8_t> userData) const {
  const WrittenArea readme{kReadmeSector, kReadmeSector + sectorsForBytes(release_.readmeLength)};
  overlayArea(readme, first, userData, [&](std::uint64_t offset, std::span<std::uint8_t> piece) {
    for (std::size_t done = 0; done < piece.size(); done += kUserDataSize) {
      // Every README.PDF sector reached here must have been stored by the constructor, since at()
      // throws for any other.
      const auto& sector = readmeSectors_.at(kReadmeSector + (offset + done) / kUserDataSize);
      copyFrom(sector, 0, piece.subspan(done, std::min(kUserDataSize, piece.size() - done)));
    }
  });
  overlayArea({kRootDirectorySector, kRootDirectorySector + 1}, first, userData,
              [&](std::uint64_t offset, std::span<std::uint8_t> piece) {
                // Sector 22 is rebuilt from the release each time a read covers it.
                copyFrom(rewrittenRootDirectory(release_), offset, piece);
              });
  overlayArea({kClearedFirstSector, kClearedFirstSector + kClearedSectorCount}, first, userData,
              [](std::uint64_t, std::span<std::uint8_t> piece) { std::fill(piece.begin(), piece.end(), std::uint8_t{0}); });
  // The executable's sectors come from the patched copy, with zeros after its end.
  overlayArea({kExecutableSector, kExecutableSector + sectorsForBytes(kExecutableSize)}, first, userData,
              [&](std::uint64_t offset, std::span<std::uint8_t> piece) {
                copyFrom(release_.patchedExecutable, offset, piece);
              });
}

}  // namespace quill
