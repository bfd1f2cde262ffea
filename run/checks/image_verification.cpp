#include "run/checks/image_verification.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "image/sector_batch.h"
#include "image/sector_check.h"
#include "run/disc/disc_layout.h"
#include "run/checks/file_table_verdict.h"
#include "run/disc/game_file_table.h"
#include "run/checks/patched_layout.h"
#include "run/checks/release_checks.h"

namespace quill {
namespace {

void note(ImageVerification& result, const std::string& fault) {
  if (result.faults.size() < ImageVerification::kFaultsListed) result.faults.push_back(fault);
}

// Where the disc says data lie: sectors [first, end), and what lies there.
struct DataExtent {
  std::uint64_t first;
  std::uint64_t end;
  std::string name;
};

// A sector some run wrote as the sector it stands at: its sync and its own address.
bool carriesItsOwnAddress(const SectorVerdict& verdict) {
  return verdict.kind != SectorKind::Blank && verdict.fault != SectorFault::Sync && verdict.fault != SectorFault::Address;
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

  // What the disc says about itself, read first: the same table and release checks every check
  // judges, and the extents where an all-zero sector means lost data.
  RootDirectoryData root{};
  ReleaseReport release{};
  release.rootDirectory = checkRootDirectory(image, root);
  release.clearedSectors = checkClearedSectors(image);
  std::vector<std::uint8_t> executable;
  release.executable = checkExecutable(image, executable);
  release.listsReadme = listsReadme(root);
  const GameFileTable table = readGameFileTable(image);
  const FileTableVerdict verdict = judgeFileTable(table, result.sectors, fileTableOriginOf(root));
  const PatchStateVerdict patchState = judgePatchState(image, release, root, table, verdict, result.sectors);
  // Only an image that passes the release checks is asked what lies past the game's data (a
  // patched one holds README.PDF there): for any other, nothing lies past it.
  const std::uint64_t pastGameData = patchState.state == PatchState::Release
                                         ? firstSectorPastGameData(root, table)
                                         : std::numeric_limits<std::uint64_t>::max();

  std::vector<DataExtent> extents = {
      {kRootDirectorySector, kExecutableSector, "the root directory and the file table"},
      {kExecutableSector, kExecutableSector + sectorsForBytes(kExecutableSize), kExecutableFileName},
  };
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    if (table[i].size > 0) {
      extents.push_back({table[i].lba, table[i].lba + sectorsForBytes(static_cast<std::uint64_t>(table[i].size)),
                         "game file " + std::to_string(i)});
    }
  }
  if (const std::optional<ReadmeExtent> readme = readmeExtentOf(root)) {
    extents.push_back({readme->first, readme->end, kReadmeFileName});
  }
  std::vector<bool> holdsData(static_cast<std::size_t>(std::min<std::uint64_t>(result.sectors, kMaxSectorNumber + 1)));
  for (const DataExtent& extent : extents) {
    for (std::uint64_t s = extent.first; s < std::min<std::uint64_t>(extent.end, holdsData.size()); ++s) holdsData[s] = true;
  }
  const auto whatLiesAt = [&](std::uint64_t sector) {
    for (const DataExtent& extent : extents) {
      if (sector >= extent.first && sector < extent.end) return extent.name;
    }
    return std::string();
  };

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
      const SectorVerdict sectorVerdict =
          checkSector(bytes, static_cast<std::uint32_t>(std::min<std::uint64_t>(number, kMaxSectorNumber)));
      const bool dataLost = sectorVerdict.kind == SectorKind::Blank && number < holdsData.size() && holdsData[number];
      if (number >= pastGameData && carriesItsOwnAddress(sectorVerdict)) {
        if (result.sectorsPastGameData++ == 0) result.firstPastGameData = number;
      }
      switch (sectorVerdict.kind) {
        case SectorKind::Blank: if (!dataLost) ++result.blank; break;
        case SectorKind::Form1: ++result.form1; break;
        case SectorKind::Form2: ++result.form2; break;
      }
      if (dataLost) {
        ++result.faultySectors;
        note(result, "sector " + std::to_string(number) + ": blank, where " + whatLiesAt(number) + " lies");
      } else if (!sectorVerdict.whole() || (number > kMaxSectorNumber && sectorVerdict.kind != SectorKind::Blank)) {
        ++result.faultySectors;
        note(result, "sector " + std::to_string(number) + ": " +
                         std::string(sectorVerdict.whole() ? "beyond the last sector a header can address"
                                                           : sectorFaultName(sectorVerdict.fault)));
      }
    }
    sector += count;
    if (progress) progress(sector, result.sectors);
  }
  if (result.sectors == 0) note(result, "the image holds no sectors");
  if (result.trailingBytes != 0) {
    note(result, "the image ends " + std::to_string(result.trailingBytes) + " bytes into sector " +
                     std::to_string(result.sectors));
  }
  // An image cut short is said first: it explains every file that reaches past its end.
  if (verdict.cutShort(result.sectors)) {
    ++result.tableFaults;
    note(result, "the image is cut short: " + verdict.shortfall(result.sectors));
  }
  for (const FileTableFault& fault : verdict.faults) {
    ++result.tableFaults;
    note(result, "file table: " + fault.text);
  }
  // The table's own faults are said above, each once.
  for (const LayoutFault& fault : patchState.faults) {
    if (fault.kind == LayoutFaultKind::FileTable) continue;
    ++result.tableFaults;
    note(result, "partly patched or damaged: " + fault.text);
  }
  return result;
}

}  // namespace quill
