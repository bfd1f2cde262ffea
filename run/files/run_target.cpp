/*
 * ImageTarget sends each stage's writes straight into the image through the sector writer and
 * ignores the piece names.
 */
#include "run/files/run_target.h"

#include <algorithm>

#include "image/sector_writer.h"

namespace quill {

void ImageTarget::writeSectors(const std::string&, std::uint32_t firstSector, std::span<const std::uint8_t> userData) {
  writeBufferAsSectors(image_, firstSector, userData);
}

void ImageTarget::writeRecordSectors(const std::string&, std::uint32_t firstSector,
                                     std::span<const std::uint8_t> userData) {
  // Each sector gets its own writeBufferAsSectors call so that it is written as a record of its
  // own. The last piece can be shorter than kUserDataSize.
  for (std::size_t offset = 0; offset < userData.size(); offset += kUserDataSize) {
    writeBufferAsSectors(image_, firstSector + static_cast<std::uint32_t>(offset / kUserDataSize),
                         userData.subspan(offset, std::min<std::size_t>(kUserDataSize, userData.size() - offset)));
  }
}

void ImageTarget::writeSectorsFrom(const std::string&, std::uint32_t firstSector, std::uint64_t length,
                                   const std::function<void(std::span<std::uint8_t> piece)>& fill) {
  quill::writeSectorsFrom(image_, firstSector, length, fill);
}

}  // namespace quill
