/*
 * Judges what an image that fails the release checks holds: a release partly patched, a finished
 * patched layout, or neither. judgePatchState decides from the release report and sector 22. If
 * sector 22 is still the release's, the other pieces were begun but not finished. If it lists
 * README.PDF, judgeReadme, judgeCleared and judgeMovedFiles each add LayoutFaults, and any fault
 * makes the image partly patched. readmeExtentOf finds README.PDF's record by its identifier
 * bytes. firstSectorPastGameData reuses gameDataEnd to say where sectors past the game's data
 * begin.
 */
#include "run/checks/patched_layout.h"

#include <algorithm>
#include <array>

#include "platform/byte_order.h"
#include "run/disc/directory_record.h"
#include "run/disc/disc_layout.h"
#include "run/files/game_file_placement.h"
#include "run/checks/later_tracks.h"
#include "run/checks/preflight.h"
#include "run/outcome/run_error.h"

namespace quill {
namespace {

// A fault of a root directory that lists README.PDF: "its root directory lists README.PDF, but "
// and what does not hold.
void addFault(std::vector<LayoutFault>& faults, LayoutFaultKind kind, const std::string& whatDoesNotHold) {
  faults.push_back({kind, "its root directory lists README.PDF, but " + whatDoesNotHold});
}

std::string sectorSpan(std::uint64_t first, std::uint64_t end) {
  // end is one past the last sector, so the text shows an inclusive range: first 10 and end 13
  // give "sectors 10 to 12".
  return "sectors " + std::to_string(first) + " to " + std::to_string(end - 1);
}

std::string clearedSpan() {
  return sectorSpan(kClearedFirstSector, kClearedFirstSector + kClearedSectorCount);
}

// "sectors 916 to 948 and BOOTPRG.EXE differ", naming the release checks that failed.
std::string differingPieces(const ReleaseReport& release) {
  // A FailedCheck that holds a value is a failure. When the cleared sectors passed, the last line
  // names only the executable.
  if (release.clearedSectors && release.executable) {
    return clearedSpan() + " and " + kExecutableFileName + " differ";
  }
  if (release.clearedSectors) return clearedSpan() + " differ";
  return std::string(kExecutableFileName) + " differs";
}

void judgeReadme(const RootDirectoryData& rootDirectory, std::uint64_t imageSectors,
                 std::vector<LayoutFault>& faults) {
  const std::string name = kReadmeFileName;
  const std::optional<ReadmeExtent> extent = readmeExtentOf(rootDirectory);
  // Only the first condition that holds is reported: no record, a wrong start, more sectors than
  // headers can address, then past the image's end.
  if (!extent) {
    addFault(faults, LayoutFaultKind::ReadmeRecord, name + "'s directory record is cut off");
  } else if (extent->first != kReadmeSector) {
    addFault(faults, LayoutFaultKind::ReadmeRecord,
             name + "'s record places it at sector " + std::to_string(extent->first) + ", not at sector " +
                 std::to_string(kReadmeSector));
  } else if (extent->end > std::uint64_t{kMaxSectorNumber} + 1) {
    addFault(faults, LayoutFaultKind::ReadmeRecord,
             name + "'s record gives it more sectors than lie from sector " + std::to_string(kReadmeSector) +
                 " to the last sector a header can address");
  } else if (extent->end > imageSectors) {
    addFault(faults, LayoutFaultKind::ReadmePastImageEnd,
             name + " (" + sectorSpan(extent->first, extent->end) + ") reaches past the end of the image (" +
                 std::to_string(imageSectors) + " sectors)");
  }
}

// A run clears sectors 916..948 to all-zero user data, each sector its own record.
void judgeCleared(ImageFile& image, std::vector<LayoutFault>& faults) {
  // The user data of all cleared sectors is read in one pass. The offset of the first nonzero
  // byte, divided by kUserDataSize, names its sector: offset 2*kUserDataSize+5 lies in the third.
  std::vector<std::uint8_t> userData(std::size_t{kClearedSectorCount} * kUserDataSize);
  image.seekToSector(kClearedFirstSector);
  image.readUserData(userData);
  const auto firstData =
      std::find_if(userData.begin(), userData.end(), [](std::uint8_t b) { return b != 0; });
  if (firstData == userData.end()) return;
  const auto sector =
      kClearedFirstSector + static_cast<std::uint64_t>(firstData - userData.begin()) / kUserDataSize;
  addFault(faults, LayoutFaultKind::NotCleared,
           clearedSpan() + " are not cleared: sector " + std::to_string(sector) + " holds data");
}

// Every moved file where a run places it, given the sizes the table states: a run writes them one
// after another from their group's first sector.
void judgeMovedFiles(const GameFileTable& table, const FileTableVerdict& tableVerdict,
                     std::vector<LayoutFault>& faults) {
  // A negative size is reported as the table's own fault and placement is skipped, since the cast
  // below would turn it into a huge length.
  const auto negative = std::find_if(
      tableVerdict.faults.begin(), tableVerdict.faults.end(),
      [](const FileTableFault& fault) { return fault.kind == FileTableFaultKind::NegativeSize; });
  if (negative != tableVerdict.faults.end()) {
    addFault(faults, LayoutFaultKind::FileTable, negative->text);
    return;
  }
  GameFileLengths lengths{};
  for (std::size_t i = 0; i < kGameFileCount; ++i) lengths[i] = static_cast<std::uint64_t>(table[i].size);
  GameFileTable placed;
  try {
    // placeGameFiles throws RunError when the files do not fit where a run places them.
    placed = placeGameFiles(table, lengths);
  } catch (const RunError& error) {
    std::string detail = error.what();  // "file 161 would end at sector 278075, past sector 278074."
    // The final period is dropped so the detail can sit inside a longer sentence.
    if (!detail.empty() && detail.back() == '.') detail.pop_back();
    addFault(faults, LayoutFaultKind::MovedFiles,
             "the moved files do not fit where a run places them: " + detail);
    return;
  }
  std::optional<std::size_t> first;
  std::size_t misplaced = 0;
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    // Only moved files are compared. Files that stay keep their release sectors.
    if (!isMovedGameFile(i) || table[i].lba == placed[i].lba) continue;
    if (!first) first = i;
    ++misplaced;
  }
  if (!first) return;
  std::string text = "file " + std::to_string(*first) + " starts at sector " +
                     std::to_string(table[*first].lba) + ", where a run places it at sector " +
                     std::to_string(placed[*first].lba);
  // With 3 misplaced files, the first is named and the text adds ", and 2 more moved files lie
  // elsewhere too".
  if (misplaced > 1) text += ", and " + std::to_string(misplaced - 1) + " more moved files lie elsewhere too";
  addFault(faults, LayoutFaultKind::MovedFiles, text);
}

}  // namespace

std::optional<ReadmeExtent> readmeExtentOf(const RootDirectoryData& rootDirectory) {
  // Matches the identifier bytes anywhere in the sector, then steps back to the start of their
  // record.
  const auto found = std::search(rootDirectory.begin(), rootDirectory.end(), kReadmeIdentifier.begin(),
                                 kReadmeIdentifier.end());
  if (found == rootDirectory.end()) return std::nullopt;
  const auto at = static_cast<std::size_t>(found - rootDirectory.begin());
  if (at < kRecordIdentifierOffset) return std::nullopt;
  const std::size_t record = at - kRecordIdentifierOffset;
  // A wrong identifier-length byte, or a data-length field that would run past the sector, means
  // this is not a whole record.
  if (rootDirectory[record + kRecordIdentifierLengthOffset] != kReadmeIdentifier.size() ||
      record + kRecordDataLengthOffset + 4 > rootDirectory.size()) {
    return std::nullopt;
  }
  const std::uint64_t first = getU32le(&rootDirectory[record + kRecordExtentOffset]);
  const std::uint64_t size = getU32le(&rootDirectory[record + kRecordDataLengthOffset]);
  // The extent is half-open: [first, first plus the sectors its size needs).
  return ReadmeExtent{first, first + sectorsForBytes(size)};
}

PatchStateVerdict judgePatchState(ImageFile& image, const ReleaseReport& release,
                                  const RootDirectoryData& rootDirectory, const GameFileTable& table,
                                  const FileTableVerdict& tableVerdict, std::uint64_t imageSectors) {
  PatchStateVerdict verdict;
  // An image that passes the release checks gets the verdict as default-constructed, with no
  // faults.
  if (release.isRelease()) return verdict;
  if (!release.rootDirectory) {
    // Sector 22, written last, is still the release's: the pieces before it were begun, not finished.
    verdict.state = PatchState::PartlyPatched;
    verdict.faults.push_back({LayoutFaultKind::ReleasePiecesDiffer,
                              "its root directory is the release's, but " + differingPieces(release)});
    return verdict;
  }
  // A sector 22 that is neither the release's nor one listing README.PDF is no layout a run
  // writes.
  if (!listsReadme(rootDirectory)) {
    verdict.state = PatchState::NotTheRelease;
    return verdict;
  }
  // The three judges run in turn and only add faults, so each failing piece is reported, not just
  // the first.
  judgeReadme(rootDirectory, imageSectors, verdict.faults);
  judgeCleared(image, verdict.faults);
  judgeMovedFiles(table, tableVerdict, verdict.faults);
  verdict.state = verdict.faults.empty() ? PatchState::Patched : PatchState::PartlyPatched;
  return verdict;
}

std::uint64_t firstSectorPastGameData(const RootDirectoryData& rootDirectory, const GameFileTable& table) {
  // gameDataEnd reads only the root directory and file table of a CheckedRelease, so these two
  // fields are all that need filling.
  CheckedRelease release;
  release.rootDirectory = rootDirectory;
  release.fileTable = table;
  // Never below kReadmeSector: sectors past the game's data begin no earlier than where a run
  // writes README.PDF.
  return std::max<std::uint64_t>(kReadmeSector, gameDataEnd(release));
}

}  // namespace quill
