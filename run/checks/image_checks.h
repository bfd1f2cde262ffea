#pragma once
// Every check that apply makes on the image before its first write, made once and read by
// everyone who asks whether an image can be patched: the run itself, `check`, and the dialog
// through the run. The three release checks, the game's file table judged against the image,
// and whether the image holds every sector the table and the release's fixed areas name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "run/checks/file_table_verdict.h"
#include "run/disc/game_file_table.h"
#include "run/checks/patched_layout.h"
#include "run/checks/release_checks.h"
#include "run/outcome/run_words.h"

namespace quill {

enum class ImageProblem {
  None,           // the image can be patched
  InterruptedRun, // an in-place run of this image was interrupted (its journal is there)
  NotTheRelease,  // a release check failed (firstFailedCheck says which; patchState what the image holds)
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
  // For an image that fails a release check: the release's sector 22 over other pieces, or one
  // that lists README.PDF over a layout a run finished or did not.
  PatchStateVerdict patchState;
  // "This image was partly patched by a run that was interrupted on DATE.", when a journal of an
  // in-place run names this image and the image does not pass the release checks (else the
  // journal is stale).
  std::optional<std::string> interruptedRun;

  // The first failed release check, in the run's order, or nothing when all three pass.
  FailedCheck firstFailedCheck() const;
  // The first problem, in the order apply meets them: the release checks, then the table's own
  // faults (negative sizes, overlaps, unaddressable sectors), then an image cut short.
  ImageProblem problem() const;
  // What is wrong, for BadFileTable ("file 12 has a negative size (-4)") and CutShort ("it is
  // cut short: it holds 949 sectors, but the game's files reach sector 278000").
  std::string problemDetail() const;
  // "The image 'PATH' is cut short: it holds 949 sectors, but the game's files reach sector N."
  std::string cutShortMessage(const std::filesystem::path& image) const;
  // What check says of an image that fails a release check: partly patched or damaged (and
  // what does not hold), already patched, or not the release.
  std::string notTheReleaseMessage() const;
};

// Reads sector 22, sectors 916..948, the executable and the file table, judges what an image that
// fails a release check holds, and looks for the journal of an interrupted run; changes nothing.
ImageChecks checkImage(ImageFile& image);

// What an interrupted in-place run's journal says of this image, or nothing: no journal, or a
// stale one (the image passes the release checks again). Changes nothing.
std::optional<std::string> interruptedRunNotice(ImageFile& image);

}  // namespace quill
