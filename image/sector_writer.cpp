#include "image/sector_writer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "image/sector_encoder.h"
#include "platform/file.h"
#include "platform/file_error.h"

namespace quill {
namespace {

// Refuses a run that would not fit before anything is positioned or written.
void requireRunFits(std::uint32_t firstSector, std::uint64_t byteCount) {
  const std::uint64_t sectors = sectorsForBytes(byteCount);
  if (firstSector > kMaxSectorNumber) throw SectorNumberError(firstSector);
  if (sectors > 0 && firstSector + sectors - 1 > kMaxSectorNumber)
    throw SectorNumberError(firstSector + sectors - 1);
}

std::uint8_t submodeFor(std::uint64_t index, std::uint64_t sectorCount) {
  return index + 1 == sectorCount ? kSubmodeEndOfFile : kSubmodeData;
}

}  // namespace

void writeBufferAsSectors(ImageFile& image, std::uint32_t firstSector, std::span<const std::uint8_t> source) {
  requireRunFits(firstSector, source.size());
  image.seekToSector(firstSector);

  const std::uint64_t sectorCount = sectorsForBytes(source.size());
  const std::size_t wholePieces = source.size() / kUserDataSize;
  const std::size_t rest = source.size() % kUserDataSize;
  SectorBytes sector;

  // Whole pieces are encoded straight from the source.
  for (std::size_t i = 0; i < wholePieces; ++i) {
    const auto piece = source.subspan(i * kUserDataSize).first<kUserDataSize>();
    encodeSector(sector, piece, firstSector + static_cast<std::uint32_t>(i), submodeFor(i, sectorCount));
    image.write(sector);
  }
  if (rest != 0) {
    std::array<std::uint8_t, kUserDataSize> padded{};
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(wholePieces * kUserDataSize), rest, padded.begin());
    encodeSector(sector, padded, firstSector + static_cast<std::uint32_t>(wholePieces), kSubmodeEndOfFile);
    image.write(sector);
  }
}

void writeSectorsFrom(ImageFile& image, std::uint32_t firstSector, std::uint64_t length,
                      const std::function<void(std::span<std::uint8_t> piece)>& fill) {
  requireRunFits(firstSector, length);
  image.seekToSector(firstSector);

  constexpr std::size_t kPieceSectors = 32;
  const std::uint64_t sectorCount = sectorsForBytes(length);
  std::vector<std::uint8_t> piece(kPieceSectors * kUserDataSize);
  SectorBytes sector;
  std::uint64_t remaining = length;
  for (std::uint64_t index = 0; index < sectorCount;) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, piece.size()));
    fill(std::span(piece).first(wanted));
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(wanted), piece.end(), std::uint8_t{0});
    for (std::size_t offset = 0; offset < wanted; offset += kUserDataSize, ++index) {
      const auto userData = std::span<const std::uint8_t>(piece).subspan(offset).first<kUserDataSize>();
      encodeSector(sector, userData, firstSector + static_cast<std::uint32_t>(index), submodeFor(index, sectorCount));
      image.write(sector);
    }
    remaining -= wanted;
  }
}

FileWriteResult writeFileAsSectors(ImageFile& image, std::uint32_t firstSector,
                                   const std::filesystem::path& path) {
  std::optional<platform::File> file = platform::File::tryOpen(path, platform::OpenMode::ReadOnly);
  if (!file) return FileWriteResult::CannotOpen;
  writeSectorsFrom(image, firstSector, file->length(), [&](std::span<std::uint8_t> piece) {
    // The file shrank since it was measured: its missing bytes are not invented.
    if (file->read(piece) != piece.size()) {
      throw platform::FileError("read", path, "the file ended before its measured length");
    }
  });
  file->close();
  return FileWriteResult::Written;
}

}  // namespace quill
