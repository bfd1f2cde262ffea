#include "run/game_file_source.h"

#include <algorithm>
#include <vector>

#include "run/boot_sectors.h"
#include "run/bounded_unpacking.h"
#include "run/disc_layout.h"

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
  const std::uint64_t readEnd = readFirst + sectorsForBytes(userData.size());
  const std::uint64_t first = std::max(area.first, readFirst);
  const std::uint64_t end = std::min(area.end, readEnd);
  if (first >= end) return;
  const std::uint64_t from = (first - readFirst) * kUserDataSize;
  const std::uint64_t to = std::min<std::uint64_t>((end - readFirst) * kUserDataSize, userData.size());
  bytesAt((first - area.first) * kUserDataSize,
          userData.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

// The area's bytes from a buffer that holds them whole, zeros past its end (a last sector's fill).
void copyFrom(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::span<std::uint8_t> piece) {
  std::fill(piece.begin(), piece.end(), std::uint8_t{0});
  if (offset >= bytes.size()) return;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), bytes.size() - offset));
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, piece.begin());
}

}  // namespace

GameFileSource::GameFileSource(ImageFile& image, const PatchData& patch, const CheckedRelease& release,
                               const platform::CancelToken* cancel)
    : image_(image), patch_(patch), release_(release), cancel_(cancel) {}

void GameFileSource::seekToSector(std::uint32_t sector) {
  image_.seekToSector(sector);
  sector_ = sector;
}

void GameFileSource::readUserData(std::span<std::uint8_t> destination) {
  image_.readUserData(destination);
  overlayWrittenSectors(sector_, destination);
  sector_ += sectorsForBytes(destination.size());
}

void GameFileSource::overlayWrittenSectors(std::uint64_t first, std::span<std::uint8_t> userData) const {
  const WrittenArea readme{kReadmeSector, kReadmeSector + sectorsForBytes(release_.readmeLength)};
  overlayArea(readme, first, userData, [&](std::uint64_t offset, std::span<std::uint8_t> piece) {
    // README.PDF is never held whole: unpacked again up to the piece, which only a release whose
    // table reaches past the game's data asks for.
    std::fill(piece.begin(), piece.end(), std::uint8_t{0});
    ReadmeStream stream(patch_, release_.readmeRecord, cancel_);
    std::vector<std::uint8_t> skipped(kUserDataSize * 64);
    for (std::uint64_t left = offset; left > 0;) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, skipped.size()));
      stream.read(std::span(skipped).first(count));
      left -= count;
    }
    stream.read(piece.first(static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), stream.length() - offset))));
  });
  overlayArea({kRootDirectorySector, kRootDirectorySector + 1}, first, userData,
              [&](std::uint64_t offset, std::span<std::uint8_t> piece) {
                copyFrom(rewrittenRootDirectory(release_), offset, piece);
              });
  overlayArea({kClearedFirstSector, kClearedFirstSector + kClearedSectorCount}, first, userData,
              [](std::uint64_t, std::span<std::uint8_t> piece) { std::fill(piece.begin(), piece.end(), std::uint8_t{0}); });
  overlayArea({kExecutableSector, kExecutableSector + sectorsForBytes(kExecutableSize)}, first, userData,
              [&](std::uint64_t offset, std::span<std::uint8_t> piece) {
                copyFrom(release_.patchedExecutable, offset, piece);
              });
}

}  // namespace quill
