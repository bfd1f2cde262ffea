#pragma once
// What every run does before it reads a sector of the image, the plain run and the CHD run alike:
// the image opened and judged, locked, and still named by its path; the leftovers of killed runs
// swept; the kept original's names settled; room measured. The texts these steps show are here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "image/cue_sheet.h"
#include "platform/file.h"
#include "run/source/image_source.h"
#include "run/outcome/run_result.h"
#include "run/outcome/run_view.h"

namespace quill {

// Ends the run with the Refused result and this detail.
[[noreturn]] void refuse(const std::string& detail);

// The megabyte of the texts that speak of room.
inline constexpr std::uint64_t kMegabyte = 1'000'000;
// "N MB", rounded up.
std::string megabytes(std::uint64_t bytes);

// The image a run holds once holdImage has passed: a regular file the user may write, opened
// read-only and locked, its path (links resolved) still naming the locked file.
struct HeldImage {
  ImageSource source;
  const std::filesystem::path& path() const { return source.file->path(); }
  ImageFile& image() { return *source.file; }
  const std::optional<CueDisc>& cue() const { return source.cue; }
};

// Opens the image the user named for a run and takes its lock. Gives the run's ending when the
// image cannot be opened or written (CannotOpenImage) or another run holds it (ImageInUse), and
// `held` is then empty. A sheet that cannot be used, or an image that is not a regular file, throws
// RunError (Refused).
std::optional<RunResult> holdImage(const std::filesystem::path& named, std::optional<HeldImage>& held);

// How a sweep of the private folders is told.
enum class SweepLines {
  EachFolder,  // each folder removed or passed over on a line of its own
  // "Removed the leftover of an interrupted run from the temporary folder" once, when any went:
  // the CHD run's, whose plain run over the CD tells what its own sweep passes over
  OneLine,
};

// Removes the private folders of killed runs, every kind, and says so.
void sweepRunFolders(RunView& view, SweepLines lines);

// Removes the replacement copies that killed runs left beside the image, and says so.
void sweepReplacementCopies(RunView& view, const std::filesystem::path& image);

// Makes way for the unpatched image's names: NAME.orig.EXT left by a killed run as a second name of
// the image goes; a name (or the sheet's, for an image given through one) taken by anything else
// refuses the run.
void clearKeptNames(RunView& view, const std::filesystem::path& image, const platform::File& imageFile,
                    const std::optional<CueDisc>& cue);

// The text of a free-space refusal: "There is not enough free space for WHAT in 'FOLDER': it needs
// N MB, and M MB are free." (`about` puts "about " before the need.)
std::string noRoomText(const std::string& what, const std::filesystem::path& folder, std::uint64_t needed,
                       std::uint64_t available, bool about = false);
// The text of an in-place run refused for want of room for the image to grow by README.PDF.
std::string noRoomToGrowText(const std::filesystem::path& folder, std::uint64_t needed, std::uint64_t available);

}  // namespace quill
