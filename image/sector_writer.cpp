/*
 * Writes a run of bytes as consecutive encoded sectors on the image. Each public writer first
 * checks that the run fits, then seeks to its first sector. It then feeds user-data pieces in
 * order to a SectorBatchWriter, which encodes them into the image's batch buffer and writes each
 * full batch with one call. The writer must get exactly as many pieces as it was told to expect,
 * because its last flush happens only when that count reaches zero.
 */
#include "image/sector_writer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "image/sector_batch.h"
#include "image/sector_encoder.h"
#include "platform/file.h"
#include "platform/file_error.h"

namespace quill {
namespace {

// Refuses a run that would not fit before anything is positioned or written.
void requireRunFits(std::uint32_t firstSector, std::uint64_t byteCount) {
  const std::uint64_t sectors = sectorsForBytes(byteCount);
  if (firstSector > kMaxSectorNumber) throw SectorNumberError(firstSector);
  // The last sector is computed in 64 bits, so firstSector + sectors - 1 cannot wrap. With
  // firstSector at kMaxSectorNumber, one sector passes and two throw, naming the sector after the
  // last. An empty run checks only firstSector.
  if (sectors > 0 && firstSector + sectors - 1 > kMaxSectorNumber)
    throw SectorNumberError(firstSector + sectors - 1);
}

// Encodes consecutive sectors into one buffer and writes them with one call per batch: a run of a
// few hundred thousand sectors would otherwise cost as many system calls.
class SectorBatchWriter {
 public:
  // The buffer holds at most kBatchSectors raw sectors, or fewer for a shorter run. It belongs to
  // the image, not to this writer.
  SectorBatchWriter(ImageFile& image, const SectorEncoder& encoder, std::uint32_t firstSector, std::uint64_t sectorCount)
      : image_(image),
        encoder_(encoder),
        nextSector_(firstSector),
        remaining_(sectorCount),
        buffer_(image.batchBuffer(static_cast<std::size_t>(std::min<std::uint64_t>(sectorCount, kBatchSectors)) *
                                  kRawSectorSize)) {}

  void add(std::span<const std::uint8_t, kUserDataSize> userData) {
    const auto sector = std::span<std::uint8_t, kRawSectorSize>(buffer_.data() + filled_ * kRawSectorSize, kRawSectorSize);
    // remaining_ drops before encoding so that the run's last sector sees 0 and is given the End
    // of File submode.
    --remaining_;
    encoder_.encode(sector, userData, nextSector_++, remaining_ == 0 ? kSubmodeEndOfFile : kSubmodeData);
    // A batch is written when the buffer is full or when the run's last sector is in, so a run
    // shorter than a batch is written in a single call.
    if (++filled_ * kRawSectorSize == buffer_.size() || remaining_ == 0) flush();
  }

 private:
  void flush() {
    image_.write(std::span<const std::uint8_t>(buffer_.data(), filled_ * kRawSectorSize));
    filled_ = 0;
  }

  ImageFile& image_;
  const SectorEncoder& encoder_;
  std::uint32_t nextSector_;
  std::uint64_t remaining_;
  std::span<std::uint8_t> buffer_;  // the image's
  std::size_t filled_ = 0;
};

}  // namespace

void writeBufferAsSectors(ImageFile& image, std::uint32_t firstSector, std::span<const std::uint8_t> source,
                          const SectorEncoder& encoder) {
  requireRunFits(firstSector, source.size());
  // The check comes before the seek, so a refused run leaves the image where it was.
  image.seekToSector(firstSector);

  SectorBatchWriter writer(image, encoder, firstSector, sectorsForBytes(source.size()));
  const std::size_t wholePieces = source.size() / kUserDataSize;
  // With 2048-byte pieces, 5000 bytes give two whole pieces and a rest of 904. The rest is padded
  // with 1144 zeros into a third sector.
  const std::size_t rest = source.size() % kUserDataSize;
  // Whole pieces are encoded straight from the source.
  for (std::size_t i = 0; i < wholePieces; ++i) writer.add(source.subspan(i * kUserDataSize).first<kUserDataSize>());
  if (rest != 0) {
    // Value-initialised, so every byte past rest is zero.
    std::array<std::uint8_t, kUserDataSize> padded{};
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(wholePieces * kUserDataSize), rest, padded.begin());
    writer.add(padded);
  }
}

void writeSectorsFrom(ImageFile& image, std::uint32_t firstSector, std::uint64_t length,
                      const std::function<void(std::span<std::uint8_t> piece)>& fill,
                      const SectorEncoder& encoder) {
  requireRunFits(firstSector, length);
  image.seekToSector(firstSector);

  SectorBatchWriter writer(image, encoder, firstSector, sectorsForBytes(length));
  // Its size is a whole number of sectors' user data, so every fixed-size slice taken below stays
  // inside it.
  std::vector<std::uint8_t> piece(
      static_cast<std::size_t>(std::min<std::uint64_t>(sectorsForBytes(length), kBatchSectors)) * kUserDataSize);
  for (std::uint64_t remaining = length; remaining > 0;) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, piece.size()));
    fill(std::span(piece).first(wanted));
    // Only the last piece is short, and zeroing what fill left unwritten pads its final sector.
    // For example, 5000 bytes in a 6144-byte piece leave 1144 zeros as the third sector's tail.
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(wanted), piece.end(), std::uint8_t{0});
    for (std::size_t offset = 0; offset < wanted; offset += kUserDataSize) {
      writer.add(std::span<const std::uint8_t>(piece).subspan(offset).first<kUserDataSize>());
    }
    remaining -= wanted;
  }
}

FileWriteResult writeFileAsSectors(ImageFile& image, std::uint32_t firstSector,
                                   const std::filesystem::path& path) {
  auto file = platform::File::tryOpen(path, platform::OpenMode::ReadOnly);
  // Returns before any seek, so CannotOpen leaves the image unpositioned.
  if (!file) return FileWriteResult::CannotOpen;
  // The length is measured once, and every fill call must then deliver its whole piece.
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
