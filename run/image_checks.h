#pragma once
// Every check that apply makes on the image before its first write, made once and read by
// everyone who asks whether an image can be patched: the run itself, `check`, and the dialog
// through the run. The three release checks, the game's file table judged against the image,
// and whether the image holds every sector the table and the release's fixed areas name.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "run/file_table_verdict.h"
#include "run/game_file_table.h"
#include "run/release_checks.h"

namespace quill {

enum class ImageProblem {
  None,           // the image can be patched
  NotTheRelease,  // a release check failed (firstFailedCheck says which)
  BadFileTable,   // the file table holds what no release holds
  CutShort,       // the image ends before the sectors its release and its file table name
};

struct ImageChecks {
  ReleaseReport release{};            // each release check on its own
  RootDirectoryData rootDirectory{};  // sector 22's user data, as read
  std::vector<std::uint8_t> executable;  // BOOTPRG.EXE's user data, as read
  GameFileTable fileTable;            // as read from sector 23 on
  FileTableVerdict tableVerdict;
  std::uint64_t imageSectors = 0;

  // The first failed release check, in the run's order, or Completed.
  RunOutcome firstFailedCheck() const;
  // The first problem, in the order apply meets them: the release checks, then the table's own
  // faults (negative sizes, overlaps, unaddressable sectors), then an image cut short.
  ImageProblem problem() const;
  // What is wrong, for BadFileTable ("file 12 has a negative size (-4)") and CutShort ("it is
  // cut short: it holds 949 sectors, but the game's files reach sector 278000").
  std::string problemDetail() const;
  // "The image 'PATH' is cut short: it holds 949 sectors, but the game's files reach sector N."
  std::string cutShortMessage(const std::filesystem::path& image) const;
};

// Reads sector 22, sectors 916..948, the executable and the file table; changes nothing.
ImageChecks checkImage(ImageFile& image);

}  // namespace quill
