#pragma once
// What an image that fails a release check holds, judged from its own bytes, journal or not.
// An in-place run writes sector 22 last, once every other piece is on the image. So sector 22
// still the release's over sectors 916..948 or an executable that are not, or sector 22 listing
// README.PDF over less than the whole layout a run leaves, is an image a run left half-written,
// or one damaged since. check, verify and the run's own checks ask this one judgement.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "run/checks/file_table_verdict.h"
#include "run/disc/game_file_table.h"
#include "run/checks/release_checks.h"

namespace quill {

enum class PatchState {
  Release,        // every release check passes
  NotTheRelease,  // sector 22 is neither the release's nor one that lists README.PDF
  PartlyPatched,  // partly patched or damaged: the verdict's faults say what does not hold
  Patched,        // sector 22 lists README.PDF over the whole layout a run writes
};

enum class LayoutFaultKind {
  ReleasePiecesDiffer,  // sector 22 is the release's, sectors 916..948 or the executable are not
  ReadmeRecord,         // README.PDF's directory record is not the one a run writes
  ReadmePastImageEnd,   // the image ends before README.PDF's last sector
  NotCleared,           // a sector of 916..948 holds data
  FileTable,            // the file table's own fault (a negative size): no placement can be walked
  MovedFiles,           // the moved files are not where a run places them
};

struct LayoutFault {
  LayoutFaultKind kind;
  // A clause that says what sector 22 is and what does not hold: "its root directory lists
  // README.PDF, but sectors 916 to 948 are not cleared: sector 916 holds data".
  std::string text;
};

struct PatchStateVerdict {
  PatchState state = PatchState::Release;
  std::vector<LayoutFault> faults;  // PartlyPatched only, the most telling first
};

// README.PDF's extent as sector 22's directory record gives it: sectors [first, end).
struct ReadmeExtent {
  std::uint64_t first;
  std::uint64_t end;
};

// Nothing when sector 22 lists no README.PDF, or its record is cut off.
std::optional<ReadmeExtent> readmeExtentOf(const RootDirectoryData& rootDirectory);

// Judges an image of `imageSectors` whole sectors from what the release checks and the file table
// found. Of the patched layout it judges what a run writes the same whatever the patch: README.PDF's
// record and sectors, sectors 916..948 cleared (read again here), and every moved file where the
// placement walk puts it given the table's own sizes. The executable's patched bytes and the files
// that stay in place cannot be known without the patch, and are not judged.
PatchStateVerdict judgePatchState(ImageFile& image, const ReleaseReport& release,
                                  const RootDirectoryData& rootDirectory, const GameFileTable& table,
                                  const FileTableVerdict& tableVerdict, std::uint64_t imageSectors);

// Where an image that passes the release checks would hold what an interrupted run wrote beyond
// the game's data: from README.PDF's first sector, or past the game's data if that reaches further.
std::uint64_t firstSectorPastGameData(const RootDirectoryData& rootDirectory, const GameFileTable& table);

}  // namespace quill
