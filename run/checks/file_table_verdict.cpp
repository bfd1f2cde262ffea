/*
 * Judges a game file table against its image. Each sized file must end within the sectors a header
 * can address and the image holds. In a table the run has written, moved files may not share
 * sectors with other files. The verdict keeps every fault with its text, plus the furthest sector
 * reached, which is used to describe a cut-short image.
 */
#include "run/checks/file_table_verdict.h"

#include <algorithm>
#include <optional>

#include "run/disc/disc_layout.h"

namespace quill {
namespace {

// end is exclusive: first 10 and end 13 give "sectors 10 to 12".
std::string sectorSpan(std::uint64_t first, std::uint64_t end) {
  return "sectors " + std::to_string(first) + " to " + std::to_string(end - 1);
}

// A file past the image end means the image is short, not that the table is wrong.
bool isOfTheTable(const FileTableFault& fault) { return fault.kind != FileTableFaultKind::PastImageEnd; }

}  // namespace

FileTableOrigin fileTableOriginOf(const RootDirectoryData& rootDirectory) {
  // A root directory that lists the README marks the table as written by the run, which brings in
  // the overlap checks.
  return listsReadme(rootDirectory) ? FileTableOrigin::Written : FileTableOrigin::Release;
}

bool FileTableVerdict::damaged() const { return std::any_of(faults.begin(), faults.end(), isOfTheTable); }

std::string FileTableVerdict::problem(std::uint64_t imageSectors) const {
  const auto fault = std::find_if(faults.begin(), faults.end(), isOfTheTable);
  if (fault != faults.end()) return fault->text;
  // Table faults come first; with none of them, a cut-short image is described, and otherwise the
  // text is empty.
  return cutShort(imageSectors) ? "it is cut short: " + shortfall(imageSectors) : "";
}

std::string FileTableVerdict::shortfall(std::uint64_t imageSectors) const {
  // reach is exclusive, so the last sector named is reach - 1.
  return "it holds " + std::to_string(imageSectors) + " sectors, but the game's files reach sector " +
         std::to_string(reach - 1);
}

FileTableVerdict judgeFileTable(const GameFileTable& table, std::uint64_t imageSectors, FileTableOrigin origin) {
  FileTableVerdict verdict;
  // reach starts past whichever ends later, the cleared sectors or the executable, so it is never
  // below the disc's fixed parts.
  verdict.reach = std::max<std::uint64_t>(kClearedFirstSector + kClearedSectorCount,
                                          kExecutableSector + sectorsForBytes(kExecutableSize));
  struct Extent {
    std::uint64_t first;
    std::uint64_t end;
    std::size_t index;
  };
  std::vector<Extent> extents;
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    const GameFileEntry& entry = table[i];
    if (entry.size < 0) {
      verdict.faults.push_back({FileTableFaultKind::NegativeSize, i, i,
                                "file " + std::to_string(i) + " has a negative size (" + std::to_string(entry.size) + ")"});
      continue;
    }
    if (entry.size == 0) continue;  // occupies no sector
    const Extent extent{entry.lba, entry.lba + sectorsForBytes(static_cast<std::uint64_t>(entry.size)), i};
    verdict.reach = std::max(verdict.reach, extent.end);
    // Unaddressable takes precedence: a file past both limits gets only that fault, but its extent
    // still counts toward reach and the overlaps.
    if (extent.end > std::uint64_t{kMaxSectorNumber} + 1) {
      verdict.faults.push_back({FileTableFaultKind::Unaddressable, i, i,
                                "file " + std::to_string(i) + " (" + sectorSpan(extent.first, extent.end) +
                                    ") reaches past the last sector a header can address"});
    } else if (extent.end > imageSectors) {
      verdict.faults.push_back({FileTableFaultKind::PastImageEnd, i, i,
                                "file " + std::to_string(i) + " (" + sectorSpan(extent.first, extent.end) +
                                    ") reaches past the end of the image (" + std::to_string(imageSectors) + " sectors)"});
    }
    extents.push_back(extent);
  }
  // A release table returns here, so its files are never checked for overlaps.
  if (origin == FileTableOrigin::Release) return verdict;
  // Sorting by first sector, with ties broken by index, keeps the faults independent of the
  // table's order.
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
    return a.first != b.first ? a.first < b.first : a.index < b.index;
  });
  // Each extent against the furthest-reaching one before it that it may not share with: any
  // extent for a moved file, a moved file's extent for one that stays.
  std::optional<std::size_t> furthest;
  std::optional<std::size_t> furthestMoved;
  const auto reachesInto = [&](const std::optional<std::size_t>& before, const Extent& extent) {
    return before && extent.first < extents[*before].end;
  };
  const auto furthestOf = [&](std::optional<std::size_t> before, std::size_t k) {
    // On equal ends the earlier extent is kept, so the reported partner is the first such file.
    return before && extents[*before].end >= extents[k].end ? before : std::optional<std::size_t>(k);
  };
  for (std::size_t k = 0; k < extents.size(); ++k) {
    const Extent& extent = extents[k];
    const bool moved = isMovedGameFile(extent.index);
    // A moved file is checked against every earlier extent, and a staying file only against moved
    // ones, so two staying files may overlap.
    const std::optional<std::size_t> other = moved ? furthest : furthestMoved;
    if (reachesInto(other, extent)) {
      const Extent& earlier = extents[*other];
      verdict.faults.push_back({FileTableFaultKind::Overlap, extent.index, earlier.index,
                                "files " + std::to_string(earlier.index) + " and " + std::to_string(extent.index) +
                                    " share sector " + std::to_string(extent.first)});
    }
    furthest = furthestOf(furthest, k);
    if (moved) furthestMoved = furthestOf(furthestMoved, k);
  }
  return verdict;
}

}  // namespace quill
