/*
 * Reads back what a run wrote and judges it. checkWrittenSectors reads each written range in
 * batches of up to 64 raw sectors and stops at the first sector that is not a whole Form 1 sector.
 * verifyWrittenFileTable compares the game's file table read back with the planned one, byte for
 * byte, and then judges it as the checks do. verifyWrittenSectors does both in that order and
 * drives the view's progress from the batches. Every fault ends in ReadBackError, and cancellation
 * is looked at before each batch.
 */
#include "run/result_verification.h"

#include <algorithm>
#include <array>
#include <string>

#include "image/sector_check.h"
#include "run/file_table_verdict.h"
#include "run/progress_steps.h"
#include "run/run_error.h"

namespace quill {
namespace {

// One read's worth of raw sectors: the buffer is made once with this size and reused for every
// range.
constexpr std::size_t kBatchSectors = 64;

[[noreturn]] void notWhole(const std::string& what) { throw ReadBackError(what); }

std::uint64_t sectorsIn(const ImageFile::ByteRange& range) { return (range.end - range.begin) / kRawSectorSize; }

}  // namespace

void checkWrittenSectors(ImageFile& image, const std::vector<ImageFile::ByteRange>& written,
                         const platform::CancelToken& cancel, const std::function<void(std::uint64_t)>& afterBatch) {
  std::vector<std::uint8_t> batch(kBatchSectors * kRawSectorSize);
  for (const auto& range : written) {
    // The ranges hold whole raw sectors, so dividing both ends by the sector size gives the first
    // sector and the one past the last.
    std::uint32_t sector = static_cast<std::uint32_t>(range.begin / kRawSectorSize);
    const std::uint32_t end = static_cast<std::uint32_t>(range.end / kRawSectorSize);
    // One seek for each range: the batches after it read on from where the one before stopped.
    image.seekToSector(sector);
    while (sector < end) {
      stopIfCancelled(cancel);
      // A range of 150 sectors reads as 64, 64 and then 22.
      const std::size_t count = std::min<std::size_t>(kBatchSectors, end - sector);
      const std::span<std::uint8_t> raw(batch.data(), count * kRawSectorSize);
      // A short read means the file ends inside the range; the error names the range's last
      // sector.
      if (image.read(raw) != raw.size()) notWhole("it ends before sector " + std::to_string(end - 1) + ".");
      for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = std::span<const std::uint8_t, kRawSectorSize>(raw.data() + i * kRawSectorSize, kRawSectorSize);
        const SectorVerdict verdict = checkSector(bytes, sector + static_cast<std::uint32_t>(i));
        // A sector must be Form 1 and whole. When it is not Form 1 that alone is reported, because
        // its fault says nothing then.
        if (verdict.kind != SectorKind::Form1 || !verdict.whole()) {
          notWhole("sector " + std::to_string(sector + i) + ": " +
                   std::string(verdict.kind == SectorKind::Form1 ? sectorFaultName(verdict.fault) : "not a Form 1 sector") +
                   ".");
        }
      }
      sector += static_cast<std::uint32_t>(count);
      // Called only after the whole batch is judged, so progress never counts a sector that could
      // still fail.
      if (afterBatch) afterBatch(count);
    }
  }
}

void verifyWrittenFileTable(ImageFile& image, const GameFileTable& table) {
  const GameFileTable readBack = readGameFileTable(image);
  // Compared as bytes, so every field of every entry must match the planned table.
  if (readBack.toBytes() != table.toBytes()) notWhole("the game's file table differs from the one planned.");
  // And judged as every check judges a table, so the result is one that check and verify accept.
  const FileTableVerdict verdict = judgeFileTable(readBack, image.file().length() / kRawSectorSize);
  // Only the first fault is named in the message.
  if (!verdict.sound()) notWhole("its file table says " + verdict.faults.front().text + ".");
}

void verifyWrittenSectors(ImageFile& copy, const std::vector<ImageFile::ByteRange>& written, const GameFileTable& table,
                          RunView& view, const platform::CancelToken& cancel) {
  std::uint64_t total = 0;
  // The total number of sectors, counted up front so that the progress range is known before
  // reading starts.
  for (const auto& range : written) total += sectorsIn(range);
  ProgressSteps progress(view, total);
  std::uint64_t done = 0;
  // Each batch adds its count to done, so after 64, 64 and 22 sectors progress reaches 64, 128 and
  // 150.
  checkWrittenSectors(copy, written, cancel, [&](std::uint64_t sectors) { progress.reach(done += sectors); });
  verifyWrittenFileTable(copy, table);
}

}  // namespace quill
