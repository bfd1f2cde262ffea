#include "run/image_verification.h"

#include <algorithm>
#include <array>

#include "image/sector_check.h"
#include "run/disc_layout.h"
#include "run/game_file_table.h"

namespace quill {
namespace {

constexpr std::size_t kBatchSectors = 64;

void note(ImageVerification& result, const std::string& fault) {
  if (result.faults.size() < ImageVerification::kFaultsListed) result.faults.push_back(fault);
}

// Every file's sectors inside the image, and no two files sharing a sector.
void checkFileTable(ImageFile& image, ImageVerification& result) {
  std::array<std::uint8_t, kGameFileTableSize> bytes;
  image.seekToSector(kGameFileTableSector);
  image.readUserData(bytes);
  const GameFileTable table(bytes);

  struct Extent {
    std::uint64_t first;
    std::uint64_t end;
    std::size_t index;
  };
  std::vector<Extent> extents;
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    if (table[i].size < 0) {
      ++result.tableFaults;
      note(result, "file table: file " + std::to_string(i) + " has a negative size");
      continue;
    }
    if (table[i].size == 0) continue;
    const Extent extent{table[i].lba, table[i].lba + sectorsForBytes(static_cast<std::uint64_t>(table[i].size)), i};
    if (extent.end > result.sectors) {
      ++result.tableFaults;
      note(result, "file table: file " + std::to_string(i) + " (sectors " + std::to_string(extent.first) + " to " +
                       std::to_string(extent.end - 1) + ") reaches past the end of the image (" + std::to_string(result.sectors) + " sectors)");
    }
    extents.push_back(extent);
  }
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.first < b.first; });
  for (std::size_t k = 1; k < extents.size(); ++k) {
    if (extents[k].first < extents[k - 1].end) {
      ++result.tableFaults;
      note(result, "file table: files " + std::to_string(extents[k - 1].index) + " and " +
                       std::to_string(extents[k].index) + " share sector " + std::to_string(extents[k].first));
    }
  }
}

}  // namespace

ImageVerification verifyImage(ImageFile& image, const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                              std::optional<std::uint64_t> dataTrackEnd) {
  ImageVerification result;
  const std::uint64_t length = image.file().length();
  result.sectors = length / kRawSectorSize;
  result.trailingBytes = length % kRawSectorSize;
  if (dataTrackEnd && *dataTrackEnd * kRawSectorSize <= length) {
    result.sectors = *dataTrackEnd;
    result.trailingBytes = 0;  // the file goes on with other tracks
  }

  std::vector<std::uint8_t> batch(kBatchSectors * kRawSectorSize);
  image.seekToSector(0);
  for (std::uint64_t sector = 0; sector < result.sectors;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kBatchSectors, result.sectors - sector));
    const std::span<std::uint8_t> raw(batch.data(), count * kRawSectorSize);
    image.read(raw);
    for (std::size_t i = 0; i < count; ++i) {
      const auto bytes = std::span<const std::uint8_t, kRawSectorSize>(raw.data() + i * kRawSectorSize, kRawSectorSize);
      const std::uint64_t number = sector + i;
      // Past the last sector a header can address, no sector can be whole.
      const SectorVerdict verdict = checkSector(bytes, static_cast<std::uint32_t>(std::min<std::uint64_t>(number, kMaxSectorNumber)));
      switch (verdict.kind) {
        case SectorKind::Blank: ++result.blank; break;
        case SectorKind::Form1: ++result.form1; break;
        case SectorKind::Form2: ++result.form2; break;
      }
      if (!verdict.whole() || (number > kMaxSectorNumber && verdict.kind != SectorKind::Blank)) {
        ++result.faultySectors;
        note(result, "sector " + std::to_string(number) + ": " +
                         std::string(verdict.whole() ? "beyond the last sector a header can address"
                                                     : sectorFaultName(verdict.fault)));
      }
    }
    sector += count;
    if (progress) progress(sector, result.sectors);
  }
  if (result.trailingBytes != 0) {
    note(result, "the image ends " + std::to_string(result.trailingBytes) + " bytes into sector " +
                     std::to_string(result.sectors));
  }
  if (result.sectors > kGameFileTableSector) checkFileTable(image, result);
  return result;
}

}  // namespace quill
