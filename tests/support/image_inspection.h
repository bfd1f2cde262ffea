#pragma once
// Reading back what a run wrote: raw sectors, user data, and a digest of a whole image file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "image/sector_layout.h"

namespace quill::test {

SectorBytes readRawSectorAt(const std::filesystem::path& image, std::uint32_t sector);
std::vector<std::uint8_t> readUserDataAt(const std::filesystem::path& image, std::uint32_t sector,
                                         std::size_t count);

// The sector encodeSector builds for these user data (zero-padded) with this submode.
SectorBytes expectedSector(std::span<const std::uint8_t> userData, std::uint32_t sector,
                           std::uint8_t submode);

// A digest of the file's length and every byte, to tell whether an image changed at all.
struct FileDigest {
  std::uint64_t length;
  std::uint32_t checksum;
  bool operator==(const FileDigest&) const = default;
};
FileDigest digestFile(const std::filesystem::path& path);

}  // namespace quill::test
