#include "run/patching/run_preamble.h"

#include "platform/file_error.h"
#include "platform/path_text.h"
#include "run/patching/replacement_copy.h"
#include "run/outcome/run_error.h"
#include "run/in_place/run_folder.h"
#include "run/in_place/run_journal.h"

namespace quill {
namespace {

constexpr const char* kRemovedLeftover = "Removed the leftover of an interrupted run: ";

RunResult cannotOpenImage(const platform::FileError& error) {
  return RunResult{.kind = RunResultKind::CannotOpenImage, .path = error.path(), .reason = error.reason()};
}

}  // namespace

void refuse(const std::string& detail) { throw RunError(RunResultKind::Refused, detail); }

std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB"; }

std::optional<RunResult> holdImage(const std::filesystem::path& named, std::optional<HeldImage>& held) {
  held.reset();
  std::optional<ImageSource> source;
  try {
    source.emplace(openImageSource(named, ImagePurpose::Patch));
  } catch (const CueSheetError& error) {
    refuse(error.what());
  } catch (const platform::FileError& error) {
    return cannotOpenImage(error);
  }
  if (!source->file) return cannotOpenImage(source->file.error());
  platform::File& file = source->file->file();
  // With its links resolved: the replace run renames over the file itself, not over a link.
  const std::filesystem::path path = file.path();
  if (!file.isRegularFile()) refuse("The image '" + platform::pathText(path) + "' is not a regular file.");
  if (auto writable = platform::File::tryOpen(path, platform::OpenMode::ReadWriteExisting); !writable) {
    return cannotOpenImage(writable.error());
  }
  // Held until the run ends: a second run on this image is refused at once. Another run may have
  // renamed its result over the image between our open and our lock: then the lock is on a file
  // that no longer has the image's name.
  if (!file.tryLockExclusive() || !file.isNamedBy(path)) return RunResult{.kind = RunResultKind::ImageInUse};
  held.emplace(HeldImage{std::move(*source)});
  return std::nullopt;
}

void sweepRunFolders(RunView& view, SweepLines lines) {
  // Judged by their own records: whatever this image turns out to be, they are nobody's once
  // their journals are gone.
  const platform::LeftoverSweep sweep = RunFolder::removeLeftovers(journalNeedsFolder);
  if (lines == SweepLines::OneLine) {
    if (!sweep.removed.empty()) view.setStatusText("Removed the leftover of an interrupted run from the temporary folder");
    return;
  }
  for (const auto& leftover : sweep.removed) view.setStatusText(kRemovedLeftover + platform::pathText(leftover));
  for (const std::string& line : sweep.passedOver) view.setStatusText(line);
}

void sweepReplacementCopies(RunView& view, const std::filesystem::path& image) {
  const platform::LeftoverSweep copies = ReplacementCopy::removeLeftovers(image);
  for (const auto& leftover : copies.removed) {
    view.setStatusText(kRemovedLeftover + platform::pathText(leftover.filename()));
  }
  for (const std::string& line : copies.passedOver) view.setStatusText(line);
}

void clearKeptNames(RunView& view, const std::filesystem::path& image, const platform::File& imageFile,
                    const std::optional<CueDisc>& cue) {
  if (const auto leftover = removeLeftoverKeptName(image, imageFile)) {
    view.setStatusText(kRemovedLeftover + platform::pathText(leftover->filename()));
  }
  for (const auto& name : {std::optional(keptOriginalPath(image)),
                           cue ? std::optional(keptOriginalPath(cue->sheetPath)) : std::nullopt}) {
    if (name && platform::pathExists(*name)) {
      refuse("'" + platform::pathText(*name) + "' already exists, so the unpatched image cannot be kept under that name.");
    }
  }
}

std::string noRoomText(const std::string& what, const std::filesystem::path& folder, std::uint64_t needed,
                       std::uint64_t available, bool about) {
  return "There is not enough free space for " + what + " in '" + platform::pathText(folder) + "': it needs " +
         (about ? "about " : "") + megabytes(needed) + ", and " + megabytes(available) + " are free.";
}

std::string noRoomToGrowText(const std::filesystem::path& folder, std::uint64_t needed, std::uint64_t available) {
  return "There is not enough free space in '" + platform::pathText(folder) +
         "' for the image to grow by the README: it needs " + megabytes(needed) + ", and " + megabytes(available) +
         " are free. The image is unchanged.";
}

}  // namespace quill
