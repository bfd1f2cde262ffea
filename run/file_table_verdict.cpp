/*
 * Judges a game file table against an image's length. Each entry is checked for a negative size,
 * for reaching past the last addressable sector, and for reaching past the image's end; the
 * extents are then sorted so that files sharing sectors are found. The verdict also keeps reach,
 * the furthest sector end of any file or fixed region, which shortfall uses to say how far the
 * image falls short. PastImageEnd faults count as the image being cut short, not as damage to the
 * table, so damaged and problem pass over them.
 */
#include "run/file_table_verdict.h"

#include <algorithm>

#include "run/disc_layout.h"

namespace quill {
namespace {

// end is one past the last sector: first 5 and end 8 give "sectors 5 to 7".
std::string sectorSpan(std::uint64_t first, std::uint64_t end) {
  return "sectors " + std::to_string(first) + " to " + std::to_string(end - 1);
}

bool isOfTheTable(const FileTableFault& fault) { return fault.kind != FileTableFaultKind::PastImageEnd; }

}  // namespace

bool FileTableVerdict::damaged() const { return std::any_of(faults.begin(), faults.end(), isOfTheTable); }

std::string FileTableVerdict::problem(std::uint64_t imageSectors) const {
  const auto fault = std::find_if(faults.begin(), faults.end(), isOfTheTable);
  if (fault != faults.end()) return fault->text;
  // A fault of the table itself takes precedence over the image being cut short, and the result is
  // empty when neither holds.
  return cutShort(imageSectors) ? "it is cut short: " + shortfall(imageSectors) : "";
}

std::string FileTableVerdict::shortfall(std::uint64_t imageSectors) const {
  return "it holds " + std::to_string(imageSectors) + " sectors, but the game's files reach sector " +
         std::to_string(reach - 1);
}

FileTableVerdict judgeFileTable(const GameFileTable& table, std::uint64_t imageSectors) {
  FileTableVerdict verdict;
  // Starts at whichever ends further, the cleared sectors or the executable, so reach covers those
  // fixed regions even when every file is empty.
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
    // A file with a negative size gets no extent, so it adds nothing to reach and takes part in no
    // overlap check.
    if (entry.size < 0) {
      verdict.faults.push_back({FileTableFaultKind::NegativeSize, i, i,
                                "file " + std::to_string(i) + " has a negative size (" + std::to_string(entry.size) + ")"});
      continue;
    }
    if (entry.size == 0) continue;  // occupies no sector
    const Extent extent{entry.lba, entry.lba + sectorsForBytes(static_cast<std::uint64_t>(entry.size)), i};
    verdict.reach = std::max(verdict.reach, extent.end);
    // A file that is both unaddressable and past the image's end gets only the Unaddressable
    // fault, but it still joins the overlap check.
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
  // Files that start at the same sector are ordered by index, so the faults come out in the same
  // order on every run.
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
    return a.first != b.first ? a.first < b.first : a.index < b.index;
  });
  // Against the furthest-reaching extent so far, so a long file that covers several is caught.
  std::size_t furthest = 0;
  for (std::size_t k = 1; k < extents.size(); ++k) {
    // Example: A covers sectors 100..199, B 110..119 and C 150..159. C is compared with A, not
    // with B, because A still reaches furthest, so both B and C are reported against A.
    if (extents[k].first < extents[furthest].end) {
      verdict.faults.push_back({FileTableFaultKind::Overlap, extents[k].index, extents[furthest].index,
                                "files " + std::to_string(extents[furthest].index) + " and " +
                                    std::to_string(extents[k].index) + " share sector " + std::to_string(extents[k].first)});
    }
    if (extents[k].end > extents[furthest].end) furthest = k;
  }
  return verdict;
}

}  // namespace quill
