#include "image/image_file.h"

#include <algorithm>

namespace quill {

ImageFile::ImageFile(const std::filesystem::path& path, ImageAccess access)
    : file_(path, access == ImageAccess::ReadWrite ? platform::OpenMode::ReadWriteExisting
                                                   : platform::OpenMode::ReadOnly) {}

void ImageFile::seekToSector(std::uint32_t sectorNumber) {
  file_.seek(static_cast<std::uint64_t>(sectorNumber) * kRawSectorSize);
}

std::size_t ImageFile::read(std::span<std::uint8_t> bytes) { return file_.read(bytes); }

void ImageFile::write(std::span<const std::uint8_t> bytes) {
  hasWritten_ = true;
  file_.write(bytes);
}

void ImageFile::readRawSector(SectorBytes& sector) {
  const std::size_t count = file_.read(sector);
  std::fill(sector.begin() + static_cast<std::ptrdiff_t>(count), sector.end(), std::uint8_t{0});
  if (count < sector.size()) file_.seek(file_.position() + (sector.size() - count));
}

void ImageFile::readUserData(std::span<std::uint8_t> destination) {
  SectorBytes sector;
  while (!destination.empty()) {
    readRawSector(sector);
    const std::size_t piece = std::min(destination.size(), kUserDataSize);
    std::copy_n(sector.begin() + kUserDataOffset, piece, destination.begin());
    destination = destination.subspan(piece);
  }
}

void ImageFile::close() { file_.close(); }

}  // namespace quill
