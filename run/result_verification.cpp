#include "run/result_verification.h"

#include <algorithm>
#include <array>
#include <string>

#include "image/sector_check.h"
#include "run/file_table_verdict.h"
#include "run/run_error.h"

namespace quill {
namespace {

constexpr std::size_t kBatchSectors = 64;
constexpr int kProgressSteps = 100;

[[noreturn]] void notWhole(const std::string& what, const char* consequence) {
  throw RunError(RunResultKind::InternalError,
                 "The patched image did not read back as it was written: " + what + " " + consequence);
}

}  // namespace

void verifyWrittenSectors(ImageFile& copy, const std::vector<ImageFile::ByteRange>& written, const GameFileTable& table,
                          RunView& view, const platform::CancelToken& cancel, const char* consequence) {
  std::uint64_t total = 0;
  for (const auto& range : written) total += (range.end - range.begin) / kRawSectorSize;
  view.resetProgress();
  view.setProgressRange(kProgressSteps);
  int shown = 0;
  std::uint64_t done = 0;

  std::vector<std::uint8_t> batch(kBatchSectors * kRawSectorSize);
  for (const auto& range : written) {
    std::uint32_t sector = static_cast<std::uint32_t>(range.begin / kRawSectorSize);
    const std::uint32_t end = static_cast<std::uint32_t>(range.end / kRawSectorSize);
    copy.seekToSector(sector);
    while (sector < end) {
      stopIfCancelled(cancel);
      const std::size_t count = std::min<std::size_t>(kBatchSectors, end - sector);
      const std::span<std::uint8_t> raw(batch.data(), count * kRawSectorSize);
      if (copy.read(raw) != raw.size()) notWhole("it ends before sector " + std::to_string(end - 1) + ".", consequence);
      for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = std::span<const std::uint8_t, kRawSectorSize>(raw.data() + i * kRawSectorSize, kRawSectorSize);
        const SectorVerdict verdict = checkSector(bytes, sector + static_cast<std::uint32_t>(i));
        if (verdict.kind != SectorKind::Form1 || !verdict.whole()) {
          notWhole("sector " + std::to_string(sector + i) + ": " +
                   std::string(verdict.kind == SectorKind::Form1 ? sectorFaultName(verdict.fault) : "not a Form 1 sector") +
                   ".", consequence);
        }
      }
      sector += static_cast<std::uint32_t>(count);
      done += count;
      for (; total > 0 && shown < static_cast<int>(done * kProgressSteps / total); ++shown) view.stepProgress();
    }
  }

  const GameFileTable readBack = readGameFileTable(copy);
  if (readBack.toBytes() != table.toBytes()) notWhole("the game's file table differs from the one planned.", consequence);
  // And judged as every check judges a table, so the result is one that check and verify accept.
  const FileTableVerdict verdict = judgeFileTable(readBack, copy.file().length() / kRawSectorSize);
  if (!verdict.sound()) notWhole("its file table says " + verdict.faults.front().text + ".", consequence);
}

}  // namespace quill
