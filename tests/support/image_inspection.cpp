/*
 * Reads back from images and builds expectations: each read opens the image anew and seeks to the
 * sector, expectedSector encodes user data into a raw sector, and digestFile reduces a whole file
 * to its length and a checksum.
 */
#include "support/image_inspection.h"

#include <algorithm>
#include <array>

#include "image/image_file.h"
#include "image/sector_checksum.h"
#include "image/sector_encoder.h"
#include "platform/file.h"

namespace quill::test {

SectorBytes readRawSectorAt(const std::filesystem::path& image, std::uint32_t sector) {
  ImageFile file(image);
  file.seekToSector(sector);
  SectorBytes raw;
  file.readRawSector(raw);
  return raw;
}

std::vector<std::uint8_t> readUserDataAt(const std::filesystem::path& image, std::uint32_t sector,
                                         std::size_t count) {
  ImageFile file(image);
  file.seekToSector(sector);
  std::vector<std::uint8_t> data(count);
  file.readUserData(data);
  return data;
}

SectorBytes expectedSector(std::span<const std::uint8_t> userData, std::uint32_t sector,
                           std::uint8_t submode) {
  std::array<std::uint8_t, kUserDataSize> padded{};
  // Longer user data are cut at kUserDataSize; shorter data keep the zeros of padded.
  std::copy_n(userData.begin(), std::min(userData.size(), kUserDataSize), padded.begin());
  SectorBytes raw;
  encodeSector(raw, padded, sector, submode);
  return raw;
}

FileDigest digestFile(const std::filesystem::path& path) {
  platform::File file(path, platform::OpenMode::ReadOnly);
  // The checksum starts at 0 and is chained through every buffer, so it covers the whole file.
  FileDigest digest{file.length(), 0};
  std::vector<std::uint8_t> buffer(1 << 20);
  // Reads 1 MiB at a time until read gives 0.
  while (const std::size_t count = file.read(buffer)) {
    const std::span<const std::uint8_t> bytes(buffer.data(), count);
    digest.checksum = sectorChecksumUpdate(digest.checksum, bytes);
  }
  return digest;
}

}  // namespace quill::test
