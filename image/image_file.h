#pragma once
// The open disc image: an existing file of raw 2352-byte sectors, read and written in place at a
// current position, with no cache.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "image/sector_batch.h"
#include "image/sector_layout.h"
#include "platform/file.h"

namespace quill {

enum class ImageAccess {
  ReadWrite,
  ReadOnly,
  ReadOnlyOrDrive,  // read only, and a disc in its drive (a block device) is accepted: check, verify
};

class ImageFile {
 public:
  // Opens an existing image (never creating or truncating it), or throws platform::FileError.
  explicit ImageFile(const std::filesystem::path& path, ImageAccess access = ImageAccess::ReadWrite);
  // Takes over a file already open (a working copy made for the run).
  explicit ImageFile(platform::File file);

  // The file underneath, for what is not about sectors: locking, syncing, measuring.
  platform::File& file() { return file_; }
  const platform::File& file() const { return file_; }

  const std::filesystem::path& path() const { return file_.path(); }
  bool isOpen() const { return file_.isOpen(); }

  // Positions at byte n * 2352.
  void seekToSector(std::uint32_t sectorNumber);
  std::uint64_t position() const { return file_.position(); }

  // Raw read at the current position: the count actually read, fewer at the end of the file.
  std::size_t read(std::span<std::uint8_t> bytes);
  // Raw write at the current position: all bytes or a platform::FileError.
  void write(std::span<const std::uint8_t> bytes);

  // Reads the next raw sector; whatever lies past the end of the image reads as zeros.
  void readRawSector(SectorBytes& sector);

  // Copies destination.size() bytes of user data out of consecutive sectors from the current
  // position: ceil(N / 2048) sectors are read. Sectors past the end of the image give zeros.
  void readUserData(std::span<std::uint8_t> destination);

  void close();

  // A buffer of `bytes` (a batch of raw sectors at most) for the sectors of one write on their way
  // to the file, or of one read on their way to be judged; kept from call to call, since a run of
  // many small files would otherwise clear fresh memory for each.
  std::span<std::uint8_t> batchBuffer(std::size_t bytes);

  // True once any byte has been written through this object: the image may have changed.
  bool hasWritten() const { return !written_.empty(); }

  // The byte ranges written through this object, sorted and merged.
  struct ByteRange {
    std::uint64_t begin;
    std::uint64_t end;  // one past the last byte
  };
  std::vector<ByteRange> writtenRanges() const;

  // Called after each write that succeeded, with the range it wrote (a check of what was written,
  // on a thread of its own, is handed its work here and may throw its failure back into the
  // writer). An empty function removes it.
  void setWriteListener(std::function<void(const ByteRange&)> listener) { writeListener_ = std::move(listener); }

 private:
  platform::File file_;
  std::vector<ByteRange> written_;  // in the order written; neighbours merged as they come
  std::vector<std::uint8_t> readBuffer_;
  std::vector<std::uint8_t> batchBuffer_;
  std::function<void(const ByteRange&)> writeListener_;
};

}  // namespace quill
