#include "run/patching/chd_run.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "image/cue_sheet.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "run/source/chd_folder.h"
#include "run/source/chdman.h"
#include "run/source/image_source.h"
#include "run/patching/replacement_copy.h"
#include "run/outcome/run_error.h"
#include "run/patching/run_preamble.h"

namespace quill {
namespace {

// chdman stores each frame as 2352 bytes and 96 of subcode.
constexpr std::uint64_t kChdFrameSize = 2448;
constexpr std::uint64_t kRawFrameSize = 2352;
// Room for README.PDF, which may grow the image, and for a new CHD a little larger than the old.
constexpr std::uint64_t kGrowthAllowance = 64 * kMegabyte;
constexpr std::size_t kComparePiece = 4 * 1024 * 1024;

// Shows chdman's progress as the percent of a stage.
class StageProgress {
 public:
  StageProgress(RunView& view, const std::string& stage, const platform::CancelToken& cancel)
      : view_(view), cancel_(cancel) {
    view_.setStatusText(stage);
    view_.resetProgress();
    view_.setProgressRange(100);
  }
  ChdmanWatch watch() {
    return ChdmanWatch{[this] { return cancel_.requested(); },
                       [this](double percent) {
                         const int target = std::clamp(static_cast<int>(percent), 0, 100);
                         for (; shown_ < target; ++shown_) view_.stepProgress();
                       }};
  }

 private:
  RunView& view_;
  const platform::CancelToken& cancel_;
  int shown_ = 0;
};

// Throws RunError (InternalError) naming the first byte where the two files differ.
void requireSameBytes(const std::filesystem::path& patched, const std::filesystem::path& extracted,
                      const std::filesystem::path& chd, const platform::CancelToken& cancel) {
  platform::File first(patched, platform::OpenMode::ReadOnly);
  platform::File second(extracted, platform::OpenMode::ReadOnly);
  const auto differ = [&](const std::string& where) {
    throw RunError(RunResultKind::InternalError,
                   "The compressed image '" + platform::pathText(chd) + "' does not give back the patched image (" + where +
                       "); the CHD is unchanged.");
  };
  if (first.length() != second.length()) {
    differ(std::to_string(second.length()) + " bytes instead of " + std::to_string(first.length()));
  }
  std::vector<std::uint8_t> a(kComparePiece);
  std::vector<std::uint8_t> b(kComparePiece);
  for (std::uint64_t offset = 0; offset < first.length();) {
    stopIfCancelled(cancel);
    const std::size_t gotA = first.read(a);
    const std::size_t gotB = second.read(std::span<std::uint8_t>(b.data(), gotA));
    if (gotA == 0 || gotB != gotA) differ("it ends early");
    const auto mismatch = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(gotA), b.begin());
    if (mismatch.first != a.begin() + static_cast<std::ptrdiff_t>(gotA)) {
      differ("byte " + std::to_string(offset + static_cast<std::uint64_t>(mismatch.first - a.begin())) + " differs");
    }
    offset += gotA;
  }
}

// True when the written-out CD's sheet puts other tracks in the data track's file.
bool laterTracksInOneFile(const std::filesystem::path& sheet) {
  try {
    return !readCueSheet(sheet).laterTracksInDataFile().empty();
  } catch (const std::exception&) {
    return false;  // the run has said what is wrong with the sheet
  }
}

}  // namespace

RunResult patchChdImage(const PatchJob& job, RunView& view, const platform::CancelToken& cancel,
                        const RawImageStages& stages) {
  if (job.mode == RunMode::InPlace) {
    refuse("A CHD image is never patched in place: its patched CHD is always made beside it first, and needs "
           "about the CHD's size free there.");
  }
  const std::optional<Chdman> chdman = Chdman::find();
  if (!chdman) refuse(kChdmanMissingMessage);

  // Opened, judged and locked as every run's image is, held until the run ends.
  std::optional<HeldImage> held;
  if (auto ending = holdImage(job.imagePath, held)) return *ending;
  const std::filesystem::path chdPath = held->path();
  platform::File& original = held->image().file();
  if (job.keepOriginal) clearKeptNames(view, chdPath, original, std::nullopt);
  const std::optional<std::filesystem::path> keepAs =
      job.keepOriginal ? std::optional(keptOriginalPath(chdPath)) : std::nullopt;
  sweepReplacementCopies(view, chdPath);
  sweepRunFolders(view, SweepLines::OneLine);

  const ChdInfo info = chdman->info(chdPath, ChdmanWatch{[&cancel] { return cancel.requested(); }, {}});
  // The CD written out twice (the patched image and its check) in the private folder, and the new
  // CHD beside the original.
  ChdFolder folder;
  const std::uint64_t rawBytes = info.logicalBytes / kChdFrameSize * kRawFrameSize + kGrowthAllowance;
  const std::uint64_t chdBytes = std::max(info.fileBytes, original.length()) + kGrowthAllowance;
  const auto requireRoom = [](const std::filesystem::path& where, std::uint64_t needed, const std::string& what) {
    const std::uint64_t available = platform::freeSpace(where);
    if (available < needed) {
      // Refused, not NoRoomForCopy: patching in place is no way out for a CHD.
      refuse(noRoomText(what, where, needed, available, true));
    }
  };
  requireRoom(folder.path(), 2 * rawBytes, "the CHD image's CD, written out");
  requireRoom(chdPath.parent_path(), chdBytes, "the new CHD image");

  {
    StageProgress progress(view, "Extracting the CHD image", cancel);
    chdman->extractCd(chdPath, folder.sheet(), folder.image(), progress.watch());
  }
  stopIfCancelled(cancel);

  // The written-out image is the run's own copy: its stages patch it in place.
  PatchJob raw = job;
  raw.imagePath = folder.sheet();
  raw.mode = RunMode::InPlace;
  raw.keepOriginal = false;
  raw.privateImage = true;
  view.setStatusText("Altering boot sectors");
  RunResult result = stages(raw);
  if (result.kind == RunResultKind::Refused && laterTracksInOneFile(folder.sheet())) {
    result.detail += " chdman writes a CHD's tracks out as one file, so a CHD whose audio follows the data track "
                     "cannot be patched.";
  }
  if (!result.completed()) {
    result.imageWritten = false;  // only the private copy may have been written
    return result;
  }
  stopIfCancelled(cancel);

  ReplacementCopy copy(chdPath, original);
  copy.releaseForAnotherWriter();
  {
    StageProgress progress(view, "Compressing the patched image", cancel);
    chdman->createCd(folder.sheet(), copy.path(), info, platform::processorCount(), progress.watch());
  }
  {
    StageProgress progress(view, "Verifying the patched image", cancel);
    chdman->extractCd(copy.path(), folder.checkSheet(), folder.checkImage(), progress.watch());
    requireSameBytes(folder.image(), folder.checkImage(), chdPath, cancel);
  }
  stopIfCancelled(cancel);
  if (!platform::kRenamesOverOpenFiles) original.close();
  copy.replace(chdPath, keepAs);
  return RunResult{.kind = RunResultKind::Completed, .keptImage = keepAs.value_or(std::filesystem::path())};
}

}  // namespace quill
