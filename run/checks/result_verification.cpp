#include "run/checks/result_verification.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "image/sector_batch.h"
#include "image/sector_check.h"
#include "image/sector_encoder.h"
#include "run/checks/file_table_verdict.h"
#include "run/outcome/run_error.h"

namespace quill {
namespace {

[[noreturn]] void notWhole(const std::string& what) { throw ReadBackError(what); }

std::uint64_t sectorsIn(const ImageFile::ByteRange& range) { return (range.end - range.begin) / kRawSectorSize; }

// Whether `bytes` are exactly the Form 1 sector that the encoder makes of their own user data and
// subheader at `sectorNumber`. For a sector that is not Form 2 this is the same judgement as
// checkSector's "whole" (sync, address, mode, both subheader copies, EDC, and parity, whose bytes
// the data decide alone), at a fraction of the cost of its parity syndromes; checkSector names
// the fault of a sector that fails it. The encoder's fast paths are only taken once they have
// given the reference's bytes on this CPU, so a faulty fast path cannot vouch for its own output.
bool readsAsEncoded(std::span<const std::uint8_t, kRawSectorSize> bytes, std::uint32_t sectorNumber,
                    SectorBytes& encoded) {
  const std::uint8_t* subheader = bytes.data() + kSubheaderOffset;
  if (sectorNumber > kMaxSectorNumber || (subheader[2] & kSubmodeForm2) != 0) return false;
  encodeSector(encoded, bytes.subspan<kUserDataOffset, kUserDataSize>(), sectorNumber, subheader[2], subheader[0],
               subheader[1], subheader[3]);
  return std::memcmp(encoded.data(), bytes.data(), kRawSectorSize) == 0;
}

}  // namespace

void checkWrittenSectors(ImageFile& image, const std::vector<ImageFile::ByteRange>& written,
                         const platform::CancelToken& cancel, const std::function<void(std::uint64_t)>& afterBatch) {
  std::uint64_t sectors = 0;
  for (const auto& range : written) sectors += sectorsIn(range);
  const std::span<std::uint8_t> batch =
      image.batchBuffer(static_cast<std::size_t>(std::min<std::uint64_t>(sectors, kBatchSectors)) * kRawSectorSize);
  SectorBytes encoded{};
  for (const auto& range : written) {
    std::uint32_t sector = static_cast<std::uint32_t>(range.begin / kRawSectorSize);
    const std::uint32_t end = static_cast<std::uint32_t>(range.end / kRawSectorSize);
    image.seekToSector(sector);
    while (sector < end) {
      stopIfCancelled(cancel);
      const std::size_t count = std::min<std::size_t>(kBatchSectors, end - sector);
      const std::span<std::uint8_t> raw(batch.data(), count * kRawSectorSize);
      if (image.read(raw) != raw.size()) notWhole("it ends before sector " + std::to_string(end - 1) + ".");
      for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = std::span<const std::uint8_t, kRawSectorSize>(raw.data() + i * kRawSectorSize, kRawSectorSize);
        if (readsAsEncoded(bytes, sector + static_cast<std::uint32_t>(i), encoded)) continue;
        const SectorVerdict verdict = checkSector(bytes, sector + static_cast<std::uint32_t>(i));
        if (verdict.kind != SectorKind::Form1 || !verdict.whole()) {
          notWhole("sector " + std::to_string(sector + i) + ": " +
                   std::string(verdict.kind == SectorKind::Form1 ? sectorFaultName(verdict.fault) : "not a Form 1 sector") +
                   ".");
        }
      }
      sector += static_cast<std::uint32_t>(count);
      if (afterBatch) afterBatch(count);
    }
  }
}

void verifyWrittenFileTable(ImageFile& image, const GameFileTable& table) {
  const GameFileTable readBack = readGameFileTable(image);
  if (readBack.toBytes() != table.toBytes()) notWhole("the game's file table differs from the one planned.");
  // And judged as every check judges a table, so the result is one that check and verify accept.
  const FileTableVerdict verdict =
      judgeFileTable(readBack, image.file().length() / kRawSectorSize, FileTableOrigin::Written);
  if (!verdict.sound()) notWhole("its file table says " + verdict.faults.front().text + ".");
}

}  // namespace quill
