/*
 * Reads the image once and reports whether it is whole. It first takes what the disc says about
 * itself: the root directory in sector 22, the game's file table and that table's verdict against
 * the image. From these it builds the sector extents where data should lie and marks them in a
 * bitmap. It then reads every sector in batches and checks each one, counting a blank sector
 * inside an extent as lost data. Last come the image-wide faults: trailing bytes, a cut-short
 * image, the table's own faults and a README.PDF reaching past the end.
 */
#include "run/image_verification.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "image/sector_batch.h"
#include "image/sector_check.h"
#include "platform/byte_order.h"
#include "run/disc_layout.h"
#include "run/file_table_verdict.h"
#include "run/directory_record.h"
#include "run/game_file_table.h"
#include "run/release_checks.h"

namespace quill {
namespace {

// Only the first kFaultsListed texts are kept, but the counters go on counting, so `faults` can
// list fewer faults than `faultySectors` plus `tableFaults`.
void note(ImageVerification& result, const std::string& fault) {
  if (result.faults.size() < ImageVerification::kFaultsListed) result.faults.push_back(fault);
}

// Where the disc says data lie: sectors [first, end), and what lies there.
struct DataExtent {
  std::uint64_t first;
  std::uint64_t end;
  std::string name;
};

// README.PDF's extent, from its directory record in sector 22, when the root directory lists it.
std::optional<DataExtent> readmeExtent(const RootDirectoryData& root) {
  // The first place in sector 22's user data where the identifier's bytes occur is taken as the
  // name inside README.PDF's directory record.
  const auto found = std::search(root.begin(), root.end(), kReadmeIdentifier.begin(), kReadmeIdentifier.end());
  if (found == root.end()) return std::nullopt;
  const std::size_t at = static_cast<std::size_t>(found - root.begin());
  // A match closer to the start than the identifier offset cannot have its record's header in
  // front of it.
  if (at < kRecordIdentifierOffset) return std::nullopt;
  const std::uint8_t* record = root.data() + at - kRecordIdentifierOffset;
  // The identifier length byte must equal the identifier's size exactly, so a longer name that
  // merely contains it is turned down. The read of the 4-byte data length must also stay inside
  // the root directory's bytes.
  if (record[kRecordIdentifierLengthOffset] != kReadmeIdentifier.size() ||
      at - kRecordIdentifierOffset + kRecordDataLengthOffset + 4 > root.size()) {
    return std::nullopt;
  }
  const std::uint64_t first = getU32le(record + kRecordExtentOffset);
  const std::uint64_t size = getU32le(record + kRecordDataLengthOffset);
  return DataExtent{first, first + sectorsForBytes(size), kReadmeFileName};
}

std::string sectorSpan(const DataExtent& extent) {
  // `end` is exclusive, so the last sector shown is end - 1.
  return "sectors " + std::to_string(extent.first) + " to " + std::to_string(extent.end - 1);
}

}  // namespace

ImageVerification verifyImage(ImageFile& image, const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                              std::optional<std::uint64_t> dataTrackEnd) {
  ImageVerification result;
  const std::uint64_t length = image.file().length();
  // For example, a file of 950 whole raw sectors plus 100 bytes gives 950 sectors and 100 trailing
  // bytes.
  result.sectors = length / kRawSectorSize;
  result.trailingBytes = length % kRawSectorSize;
  // The cue sheet's end is used only when the file reaches it. Otherwise the count from the file
  // length stands.
  if (dataTrackEnd && *dataTrackEnd * kRawSectorSize <= length) {
    result.sectors = *dataTrackEnd;
    result.trailingBytes = 0;  // the file goes on with other tracks
  }

  // What the disc says about itself, read first: the same table every check judges, and the
  // extents where an all-zero sector means lost data.
  RootDirectoryData root{};
  image.seekToSector(kRootDirectorySector);
  image.readUserData(root);
  const GameFileTable table = readGameFileTable(image);
  // The table is judged against `result.sectors`, so a data track end also bounds the table.
  const FileTableVerdict verdict = judgeFileTable(table, result.sectors, fileTableOriginOf(root));

  std::vector<DataExtent> extents = {
      {kRootDirectorySector, kExecutableSector, "the root directory and the file table"},
      {kExecutableSector, kExecutableSector + sectorsForBytes(kExecutableSize), kExecutableFileName},
  };
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    // Entries whose size is zero or negative add no extent.
    if (table[i].size > 0) {
      extents.push_back({table[i].lba, table[i].lba + sectorsForBytes(static_cast<std::uint64_t>(table[i].size)),
                         "game file " + std::to_string(i)});
    }
  }
  const std::optional<DataExtent> readme = readmeExtent(root);
  if (readme) extents.push_back(*readme);
  // Capped at the addressable sectors, so the bitmap stays bounded however long the file is.
  std::vector<bool> holdsData(static_cast<std::size_t>(std::min<std::uint64_t>(result.sectors, kMaxSectorNumber + 1)));
  for (const DataExtent& extent : extents) {
    // Clamped to the bitmap, so extents past the image's end mark nothing here.
    for (std::uint64_t s = extent.first; s < std::min<std::uint64_t>(extent.end, holdsData.size()); ++s) holdsData[s] = true;
  }
  // Extents are tried in list order, so where two overlap, the earlier name is given.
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
      // A blank sector outside every extent is only counted as blank. One inside an extent is
      // counted as faulty instead.
      const bool dataLost = sectorVerdict.kind == SectorKind::Blank && number < holdsData.size() && holdsData[number];
      switch (sectorVerdict.kind) {
        case SectorKind::Blank: if (!dataLost) ++result.blank; break;
        case SectorKind::Form1: ++result.form1; break;
        case SectorKind::Form2: ++result.form2; break;
      }
      if (dataLost) {
        ++result.faultySectors;
        note(result, "sector " + std::to_string(number) + ": blank, where " + whatLiesAt(number) + " lies");
      } else if (!sectorVerdict.whole() || (number > kMaxSectorNumber && sectorVerdict.kind != SectorKind::Blank)) {
        // A sector whose checks pass but which lies past the last addressable number, and is not
        // blank, is faulty with its own text.
        ++result.faultySectors;
        note(result, "sector " + std::to_string(number) + ": " +
                         std::string(sectorVerdict.whole() ? "beyond the last sector a header can address"
                                                           : sectorFaultName(sectorVerdict.fault)));
      }
    }
    sector += count;
    // Called once per batch, with the sectors done so far and the total.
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
  // These come after every sector fault, so ten sector faults leave them out of `faults`, though
  // `tableFaults` still counts them.
  for (const FileTableFault& fault : verdict.faults) {
    ++result.tableFaults;
    note(result, "file table: " + fault.text);
  }
  // The README's extent comes from the root directory rather than the table, so it is checked
  // against the image's end here.
  if (readme && readme->end > result.sectors) {
    ++result.tableFaults;
    note(result, std::string(kReadmeFileName) + " (" + sectorSpan(*readme) + ") reaches past the end of the image (" +
                     std::to_string(result.sectors) + " sectors)");
  }
  return result;
}

}  // namespace quill
