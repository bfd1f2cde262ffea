/*
 * Wraps a platform::File as a sector image: reads pass straight through at the current position,
 * with zeros standing in for bytes past the end. Each write's byte range is logged before the
 * write is attempted and is then handed to an optional listener. readUserData and batchBuffer keep
 * member buffers that grow as needed and are reused. writtenRanges turns the write log into a
 * sorted, merged list.
 */
#include "image/image_file.h"

#include <algorithm>

namespace quill {

// Only ReadWrite opens for writing, and only ReadOnlyOrDrive accepts a block device.
ImageFile::ImageFile(const std::filesystem::path& path, ImageAccess access)
    : file_(path, access == ImageAccess::ReadWrite ? platform::OpenMode::ReadWriteExisting : platform::OpenMode::ReadOnly,
            access == ImageAccess::ReadOnlyOrDrive ? platform::Accept::RegularFileOrBlockDevice
                                                   : platform::Accept::RegularFile) {}

ImageFile::ImageFile(platform::File file) : file_(std::move(file)) {}

void ImageFile::seekToSector(std::uint32_t sectorNumber) {
  // The multiply is done in 64 bits: sector 2,000,000 is at byte 4,704,000,000, beyond 32 bits.
  file_.seek(static_cast<std::uint64_t>(sectorNumber) * kRawSectorSize);
}

std::size_t ImageFile::read(std::span<std::uint8_t> bytes) { return file_.read(bytes); }

void ImageFile::write(std::span<const std::uint8_t> bytes) {
  const std::uint64_t begin = file_.position();
  // Counted as written before the attempt: a failed write may have changed part of the range.
  if (!written_.empty() && written_.back().end == begin) {
    written_.back().end = begin + bytes.size();
  } else {
    written_.push_back({begin, begin + bytes.size()});
  }
  file_.write(bytes);
  // Reached only when file_.write returned, so a failed write is never reported; anything the
  // listener throws leaves this call.
  if (writeListener_) writeListener_(ByteRange{begin, begin + bytes.size()});
}

std::vector<ImageFile::ByteRange> ImageFile::writtenRanges() const {
  std::vector<ByteRange> ranges = written_;
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : ranges) {
    // Zero-byte writes are dropped. Touching or overlapping ranges join: [0,10) and [10,20) give
    // [0,20).
    if (range.begin == range.end) continue;
    if (!merged.empty() && range.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

void ImageFile::readRawSector(SectorBytes& sector) {
  const std::size_t count = file_.read(sector);
  std::fill(sector.begin() + static_cast<std::ptrdiff_t>(count), sector.end(), std::uint8_t{0});
  // Skips past the bytes not read, so the position still moves one full sector and the next read
  // stays aligned.
  if (count < sector.size()) file_.seek(file_.position() + (sector.size() - count));
}

void ImageFile::readUserData(std::span<std::uint8_t> destination) {
  // Whole runs of sectors are read with one call each; only their user data are delivered.
  // A batch at most, and no more than a short read needs.
  const std::size_t wanted = std::min<std::size_t>(sectorsForBytes(destination.size()), kBatchSectors);
  if (readBuffer_.size() < wanted * kRawSectorSize) readBuffer_.resize(wanted * kRawSectorSize);
  while (!destination.empty()) {
    const std::size_t sectors = std::min<std::size_t>(sectorsForBytes(destination.size()), kBatchSectors);
    const std::span<std::uint8_t> raw(readBuffer_.data(), sectors * kRawSectorSize);
    const std::size_t count = file_.read(raw);
    std::fill(raw.begin() + static_cast<std::ptrdiff_t>(count), raw.end(), std::uint8_t{0});
    // As in readRawSector, the position advances by the whole batch, so missing sectors count as
    // zeros.
    if (count < raw.size()) file_.seek(file_.position() + (raw.size() - count));
    for (std::size_t i = 0; i < sectors; ++i) {
      // The request's last sector may deliver only part of its user data.
      const std::size_t piece = std::min(destination.size(), kUserDataSize);
      std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(i * kRawSectorSize + kUserDataOffset), piece,
                  destination.begin());
      destination = destination.subspan(piece);
    }
  }
}

std::span<std::uint8_t> ImageFile::batchBuffer(std::size_t bytes) {
  if (batchBuffer_.size() < bytes) batchBuffer_.resize(bytes);
  return std::span(batchBuffer_).first(bytes);
}

void ImageFile::close() { file_.close(); }

}  // namespace quill
