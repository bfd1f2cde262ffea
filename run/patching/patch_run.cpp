#include "run/patching/patch_run.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "image/cue_sheet.h"
#include "image/image_file.h"
#include "patch/patch_data.h"
#include "patch/patch_error.h"
#include "platform/file.h"
#include "platform/file_error.h"
#include "run/patching/boot_sectors.h"
#include "run/patching/chd_run.h"
#include "run/source/chdman.h"
#include "run/source/image_source.h"
#include "run/in_place/in_place_folder.h"
#include "run/patching/game_files.h"
#include "run/checks/image_checks.h"
#include "run/patching/kept_original_sheet.h"
#include "run/checks/later_tracks.h"
#include "run/checks/preflight.h"
#include "run/patching/replacement_copy.h"
#include "run/checks/result_verification.h"
#include "run/outcome/run_error.h"
#include "run/in_place/run_folder.h"
#include "run/patching/run_preamble.h"
#include "run/in_place/prepared_writes.h"
#include "run/in_place/run_journal.h"
#include "run/files/run_target.h"
#include "run/patching/sectors_left_alone.h"
#include "run/patching/work_beside_writing.h"
#include "platform/path_text.h"

namespace quill {
namespace {

RunResult ended(RunResultKind kind) { return RunResult{.kind = kind}; }

RunResult internalError(std::string detail) {
  return RunResult{.kind = RunResultKind::InternalError, .detail = std::move(detail)};
}

RunResult cannotOpen(RunResultKind kind, const platform::FileError& error) {
  return RunResult{.kind = kind, .path = error.path(), .reason = error.reason()};
}

// An image shorter than the release's first sectors and a "patch" of an image's size, or names
// that say so, mean the two files were given the wrong way round.
bool looksSwapped(const std::filesystem::path& image, const std::filesystem::path& patch) {
  if (hasPatchName(image) || hasImageName(patch)) return true;
  const std::uint64_t releaseStart = std::uint64_t{kClearedFirstSector + kClearedSectorCount} * kRawSectorSize;
  try {
    return platform::fileLength(image) < releaseStart && platform::fileLength(patch) >= releaseStart;
  } catch (const platform::FileError&) {
    return false;  // a length the system cannot tell says nothing about the order
  }
}

// The image's length once patched: README.PDF may reach past the end of the image.
std::uint64_t resultLength(std::uint64_t imageLength, const CheckedRelease& release) {
  const std::uint64_t readmeEnd = (kReadmeSector + sectorsForBytes(release.readmeLength)) * kRawSectorSize;
  return std::max(imageLength, release.readmeLength == 0 ? imageLength : readmeEnd);
}

// What a clone of the image must store anew: every sector the run writes.
std::uint64_t writtenLength(const CheckedRelease& release) {
  std::uint64_t sectors = sectorsForBytes(release.readmeLength) + 1 + kClearedSectorCount +
                          sectorsForBytes(kGameFileTableSize) + sectorsForBytes(kExecutableSize);
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    if (isMovedGameFile(i) && release.fileTable[i].size > 0) {
      sectors += sectorsForBytes(static_cast<std::uint64_t>(release.fileTable[i].size));
    }
  }
  return sectors * kRawSectorSize;
}

// The stages, in their order, over the run's target: the boot sectors, the executable, the moved
// game files and the file table. Gives the new table.
GameFileTable writeStages(ImageFile& source, RunTarget& target, const PatchData& patch, const CheckedRelease& release,
                          RunView& view, const platform::CancelToken& cancel) {
  alterBootSectors(target, patch, release, &cancel);
  view.setStatusText("Patching game files");
  writePatchedExecutable(target, release);
  const GameFileTable table = writeMovedGameFiles(source, target, patch, release, view, cancel);
  writeGameFileTable(target, table);
  return table;
}

// The replace run's target: its replacement copy, where the rest of each group, once its last file is
// written, is copied from the image beside the writing.
class ReplacementCopyTarget final : public RunTarget {
 public:
  // `beside` copies; none for a clone, which holds the image's bytes already.
  ReplacementCopyTarget(ImageFile& copy, WorkBesideWriting* beside, const GameFileTable& original,
                    std::uint64_t imageLength)
      : image_(copy), beside_(beside), original_(original), imageLength_(imageLength) {}

  void writeSectors(const std::string& name, std::uint32_t firstSector, std::span<const std::uint8_t> userData) override {
    image_.writeSectors(name, firstSector, userData);
  }
  void writeRecordSectors(const std::string& name, std::uint32_t firstSector,
                          std::span<const std::uint8_t> userData) override {
    image_.writeRecordSectors(name, firstSector, userData);
  }
  void writeSectorsFrom(const std::string& name, std::uint32_t firstSector, std::uint64_t length,
                        const std::function<void(std::span<std::uint8_t> piece)>& fill) override {
    image_.writeSectorsFrom(name, firstSector, length, fill);
  }
  void sectorsLeftAlone(std::uint32_t firstSector, std::uint32_t endSector) override {
    if (!beside_) return;
    for (const auto& range : groupSectorsLeftAlone(original_, firstSector, endSector, imageLength_)) {
      beside_->copyUnwritten(range);
    }
  }

 private:
  ImageTarget image_;
  WorkBesideWriting* beside_;
  const GameFileTable& original_;
  std::uint64_t imageLength_;
};

// What a run has done to the image, kept outside its result so that a failure still says it.
struct RunProgress {
  bool imageWritten = false;
  // An in-place run stopped after its first write: the journal and its prepared data stay.
  std::filesystem::path preparedData{};
};

// The replace run: the result is built in a working copy and renamed over the image once it has
// been read back whole. Until then the image is only read.
void replaceImage(const PatchJob& job, const std::filesystem::path& imagePath, const std::optional<CueDisc>& cue,
                  ImageFile& original, const PatchData& patch, const CheckedRelease& release, ReplacementCopy& copy,
                  RunView& view, const platform::CancelToken& cancel, RunResult& kept) {
  ImageFile& target = copy.image();
  const std::uint64_t length = original.file().length();
  // On a second thread, beside the writing: every batch written is read back and judged, and the
  // bytes that no stage writes are copied from the image (nothing to copy into a clone), those
  // known now first.
  WorkBesideWriting beside(target, cancel, copy.isClone() ? nullptr : &original.file());
  if (!copy.isClone()) {
    for (const auto& range : bytesNoStageWrites(release, length)) beside.copyUnwritten(range);
  }
  ReplacementCopyTarget stagesTarget(target, copy.isClone() ? nullptr : &beside, release.fileTable, length);
  const GameFileTable table = writeStages(original, stagesTarget, patch, release, view, cancel);

  // What is left of the sectors the run did not write comes from the image.
  view.setStatusText("Finishing the patched image");
  copy.fillUnwritten(original.file(), length, beside.copiedRanges(), [&] {
    beside.throwIfFailed();
    stopIfCancelled(cancel);
  });
  beside.finishCopies();
  copy.image().file().syncData();
  view.setStatusText("Verifying the patched image");
  beside.finish(view);
  verifyWrittenFileTable(target, table);
  stopIfCancelled(cancel);
  // Where no file can be renamed over while it is open, the image is let go, and its lock with
  // it, at the last moment: the working copy, locked until it has the image's name, is whole.
  if (!platform::kRenamesOverOpenFiles) original.file().close();
  if (!job.keepOriginal) {
    copy.replace(imagePath, std::nullopt);
    return;
  }
  // Given through its sheet, the kept original gets a sheet of its own; it names a file that
  // exists only once the image is replaced, and goes again if that fails.
  const std::filesystem::path keptImage = keptOriginalPath(imagePath);
  std::optional<std::filesystem::path> keptSheet;
  if (cue) {
    keptSheet = keptOriginalPath(cue->sheetPath);
    writeKeptOriginalSheet(*cue, *keptSheet, keptImage);
  }
  try {
    copy.replace(imagePath, keptImage);
  } catch (...) {
    // After the rename the image is patched and kept: its sheet stays with it.
    if (keptSheet && !copy.hasReplaced()) {
      try {
        platform::removeFile(*keptSheet);
      } catch (const platform::FileError&) {
        // The failure of the replacement is the one to report.
      }
    }
    throw;
  }
  kept.keptImage = keptImage;
  if (keptSheet) kept.keptSheet = *keptSheet;
}

// The image may grow (README.PDF lies past its end): that growth must fit before the first write.
void requireRoomToGrow(const std::filesystem::path& imagePath, std::uint64_t length, const CheckedRelease& release) {
  const std::uint64_t grown = resultLength(length, release);
  if (grown <= length) return;
  const std::uint64_t available = platform::freeSpace(imagePath.parent_path());
  if (available < grown - length) {
    refuse(noRoomToGrowText(imagePath.parent_path(), grown - length, available));
  }
}

// Writes the prepared pieces into the image and puts them on the disk. Each piece is read back and
// judged on the second thread as soon as it is written, beside the writing of the next; that
// thread only reads the image, so the order of the writes stays the run's. A request to stop is
// heeded until the last piece is written: after it the image is patched, and the run ends as a
// whole one, its checks included.
void writeFromPreparedData(ImageFile& target, platform::File& data, const RunJournal& journal,
                           const GameFileTable& table, RunView& view, const platform::CancelToken& cancel) {
  view.setStatusText("Reinserting patched files");
  const platform::CancelToken noRequest;
  WorkBesideWriting beside(target, noRequest);
  writePreparedPieces(target, data, journal, view, cancel);
  target.file().syncData();
  view.setStatusText("Verifying the patched image");
  beside.finish(view);
  verifyWrittenFileTable(target, table);
}

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The end of an in-place run whose image is whole: the prepared data goes first, then the
// journal, so that a stop at any point leaves a journal that the next run settles (removing what
// is left of the data) or nothing at all.
void endInPlaceRun(const std::filesystem::path& journalFile, const std::function<void()>& removeData, RunView& view) {
  try {
    removeData();
  } catch (const platform::FileError& error) {
    // The journal stays and names a finished run: the next run removes both.
    view.setStatusText("The prepared data of the run could not be removed (" + error.reason() +
                       "). Every piece of it is on the image, so the next run removes it.");
    return;
  }
  try {
    removeJournal(journalFile);
  } catch (const platform::FileError& error) {
    // A journal whose every piece is on the image names a finished run: the next run removes it.
    view.setStatusText("The run's journal '" + platform::pathText(journalFile) + "' could not be removed for certain (" +
                       error.reason() + "). Every piece it names is on the image, so the next run removes it.");
  }
}

// The in-place run: every write is prepared in the private folder, and the image's growth
// measured, before the image is first written; the journal is on the disk before that write.
void patchInPlace(const PatchJob& job, const std::filesystem::path& imagePath, ImageFile& original,
                  const PatchData& patch, const CheckedRelease& release, RunView& view,
                  const platform::CancelToken& cancel, RunProgress& progress) {
  // The locked file itself, never the path again: whatever has taken the path's place is not ours.
  ImageFile target(original.file().reopen(platform::OpenMode::ReadWriteExisting));
  InPlaceFolder folder;
  PreparedWrites prepared(folder);
  const GameFileTable table = writeStages(original, prepared, patch, release, view, cancel);
  requireRoomToGrow(imagePath, original.file().length(), release);
  prepared.syncPieces();
  const RunJournal journal{.imagePath = imagePath,
                           .image = original.file().identity(),
                           .patchPath = job.patchPath,
                           .startedAt = secondsNow(),
                           .fingerprint = imageFingerprint(original),
                           .dataFolder = folder.path(),
                           .dataFolderIdentity = folder.identity(),
                           .pieces = prepared.pieces()};
  // Opened (and measured) while a failure still leaves the image as it was.
  platform::File data = folder.openFile(kPreparedDataName, platform::OpenMode::ReadOnly);
  if (data.length() != preparedDataLength(journal)) {
    throw platform::FileError("read", data.path(), "the prepared data changed after it was written");
  }
  view.imageWriteBegins();
  stopIfCancelled(cancel);
  if (job.privateImage) {
    // A CHD's written-out CD: an interruption throws the whole copy away, so nothing is kept.
    progress.imageWritten = true;
    writeFromPreparedData(target, data, journal, table, view, cancel);
    target.close();
    return;
  }
  // The folder names its journal before the journal exists: a folder whose journal never came is
  // a leftover.
  folder.recordJournal(journalPath(journal.image));
  const std::filesystem::path journalFile = writeJournal(journal);
  // From here on the prepared data belongs to the journal until the image is whole.
  folder.keepForJournal(true);
  progress.preparedData = folder.path();
  progress.imageWritten = true;
  writeFromPreparedData(target, data, journal, table, view, cancel);
  // Closing is where a delayed write error would surface: close before anything goes.
  target.close();
  data.close();
  folder.keepForJournal(false);
  progress.preparedData.clear();
  endInPlaceRun(journalFile, [&] { folder.removeNow(); }, view);
}

// The prepared data a journal names, opened only when it can be trusted (see openRecorded): a
// folder that cannot be is never read nor removed, and the run is refused in the journal's words.
platform::PrivateFolder trustedDataFolder(const RunJournal& journal, const std::string& interrupted) {
  auto folder = RunFolder::openRecorded(journal.dataFolder, journal.dataFolderIdentity);
  if (!folder) {
    refuse(interrupted + " What that run prepared to finish it cannot be trusted: '" +
           platform::pathText(journal.dataFolder) + "' " + folder.error().reason() +
           ". It was neither read nor removed. Restore the image from your copy of it, then patch it again.");
  }
  return std::move(*folder);
}

// Removes the data folder a journal names when it can be trusted, then the journal.
void settleJournal(const FoundJournal& found) {
  if (found.journal) {
    if (auto folder = RunFolder::openRecorded(found.journal->dataFolder, found.journal->dataFolderIdentity)) {
      RunFolder::removeFolder(std::move(*folder));
    }
  }
  removeJournal(found.path);
}

// An image whose in-place run was interrupted: finished from what that run prepared when it is all
// there; refused otherwise. A journal beside an image that passes the release checks again (the
// user restored it) is stale and goes.
std::optional<RunResult> settleInterruptedRun(ImageFile& original, RunView& view, const platform::CancelToken& cancel,
                                              RunProgress& progress) {
  const auto found = findJournal(original);
  if (!found) return std::nullopt;
  if (inspectRelease(original).isRelease()) {
    settleJournal(*found);
    view.setStatusText("Removed the journal of an interrupted run: the image passes the release checks again.");
    return std::nullopt;
  }
  if (found->finished) {
    // Its run wrote every piece; only the end was cut short. The image is judged as usual.
    settleJournal(*found);
    view.setStatusText("Removed the journal of an earlier in-place run: every piece it was to write is on the image, "
                       "so the image is patched.");
    return std::nullopt;
  }
  const std::string interrupted = interruptedRunText(*found);
  const std::string goneOrDamaged = interrupted +
                                    " What that run prepared to finish it is gone or damaged, so it cannot be finished. "
                                    "Restore the image from your copy of it, then patch it again.";
  if (!found->journal) refuse(goneOrDamaged);
  const RunJournal& journal = *found->journal;
  platform::PrivateFolder folder = trustedDataFolder(journal, interrupted);
  if (!preparedDataIsWhole(journal, folder)) refuse(goneOrDamaged);
  ImageFile target(original.file().reopen(platform::OpenMode::ReadWriteExisting));
  platform::File data = openPreparedData(journal, folder);
  const GameFileTable table = preparedFileTable(journal, data);
  progress.imageWritten = true;
  progress.preparedData = journal.dataFolder;
  writeFromPreparedData(target, data, journal, table, view, cancel);
  target.close();
  data.close();
  progress.preparedData.clear();
  endInPlaceRun(found->path, [&] { RunFolder::removeFolder(std::move(folder)); }, view);
  return RunResult{.kind = RunResultKind::Completed, .finishedRun = interrupted};
}

// The patch, loaded whole, when it can be and is not the image itself.
std::optional<RunResult> loadPatch(const PatchJob& job, const std::filesystem::path& imagePath,
                                   std::optional<PatchData>& patch) {
  platform::OpenResult<PatchData> loaded = loadPatchData(job.patchPath);
  if (!loaded) return cannotOpen(RunResultKind::CannotOpenPatch, loaded.error());
  if (platform::sameFile(job.patchPath, imagePath)) {
    refuse("The patch file '" + platform::pathText(job.patchPath) + "' is the image itself.");
  }
  patch.emplace(std::move(*loaded));
  return std::nullopt;
}

// All three release checks and the patch's structure, before the first write. A failure ends the
// run with what the image's own bytes show, as check says it: patched whole, or partly.
std::optional<RunResult> checkRelease(ImageFile& original, const PatchData& patch, CheckedRelease& release,
                                      const platform::CancelToken& cancel) {
  const FailedCheck outcome = checkBeforeWriting(original, patch, release, &cancel);
  if (!outcome) return std::nullopt;
  const ImageChecks checks = checkImage(original);
  const PatchState state = checks.patchState.state;
  return RunResult{.kind = RunResultKind::ReleaseCheckFailed,
                   .failedCheck = outcome,
                   .looksPatched = state == PatchState::Patched,
                   .partlyPatched = state == PatchState::PartlyPatched ? checks.notTheReleaseMessage() : ""};
}

// The replace run's copy beside the image, made when there is room for it (a clone needs room only
// for what the run writes); without room, the user may patch in place instead: the mode then says
// so, and `copy` stays empty.
void makeReplacementCopy(const PatchJob& job, HeldImage& held, const CheckedRelease& release, RunView& view,
                         RunMode& mode, std::optional<ReplacementCopy>& copy) {
  const std::filesystem::path& imagePath = held.path();
  platform::File& original = held.image().file();
  const bool keepOriginal = job.keepOriginal;
  // Measured before anything is allocated: a filesystem without holes (exFAT, FAT) gives the
  // copy its whole length at once.
  const std::uint64_t available = platform::freeSpace(imagePath.parent_path());
  copy.emplace(imagePath, original);
  if (keepOriginal) {
    if (const auto reason = copy->whyNoSecondName()) {
      refuse("The unpatched image cannot be kept as '" + platform::pathText(keptOriginalPath(imagePath).filename()) +
             "': the filesystem of '" + platform::pathText(imagePath.parent_path()) +
             "' cannot give a file a second name (" + *reason +
             "). The image is unchanged. Keep a copy of it yourself, then patch it without keeping the "
             "unpatched image.");
    }
  }
  // A clone stores only what the run writes; any other copy, every byte of the result.
  const std::uint64_t needed = copy->isClone() ? writtenLength(release) : resultLength(original.length(), release);
  if (available >= needed) {
    copy->reserve(original.length());
    return;
  }
  copy.reset();
  const std::string noRoom = noRoomText("a working copy of the image", imagePath.parent_path(), needed, available);
  const std::string notKept = job.keepOriginal ? " The unpatched image cannot be kept then: in place, the image "
                                                 "itself becomes the patched one."
                                               : "";
  if (!view.askYesNo(noRoom + "\n\nPatch the image in place instead? If the run is then interrupted, the "
                              "image is left partly patched: keep a copy of it." + notKept)) {
    throw RunError(RunResultKind::NoRoomForCopy, noRoom);
  }
  mode = RunMode::InPlace;
}

RunResult runStages(const PatchJob& job, RunView& view, const platform::CancelToken& cancel, RunProgress& progress);

// The CHD run, over the plain run's stages for the CD it writes out. The CHD is only read until
// its replacement is whole: imageWritten stays false.
RunResult runChdStages(const PatchJob& job, RunView& view, const platform::CancelToken& cancel) {
  return patchChdImage(job, view, cancel, [&](const PatchJob& raw) {
    RunProgress rawProgress;
    return runStages(raw, view, cancel, rawProgress);
  });
}

// Opens both files, checks everything that can be checked, then patches. Every failure becomes the
// result; nothing is thrown.
RunResult runStages(const PatchJob& job, RunView& view, const platform::CancelToken& cancel, RunProgress& progress) {
  try {
    if (imageFormatOf(job.imagePath) == ImageFormat::Chd) return runChdStages(job, view, cancel);
    std::optional<HeldImage> held;
    if (auto ending = holdImage(job.imagePath, held)) return *ending;
    const std::filesystem::path& imagePath = held->path();
    ImageFile& original = held->image();
    // An in-place run of this image that was interrupted comes first: finished, refused, or gone.
    if (auto settled = settleInterruptedRun(original, view, cancel, progress)) return *settled;
    for (const std::string& line : keptJournalLines(original.file().identity())) view.setStatusText(line);
    sweepRunFolders(view, SweepLines::EachFolder);

    std::optional<PatchData> patch;
    if (auto ending = loadPatch(job, imagePath, patch)) return *ending;
    CheckedRelease release;
    if (auto ending = checkRelease(original, *patch, release, cancel)) return *ending;
    refuseWritingIntoLaterTracks(original, release, held->cue());
    // A request that came while the files were checked stops the run before anything is made.
    stopIfCancelled(cancel);
    // What killed runs left is cleaned before anything is judged: their replacement copies, and
    // the second name of an image whose copy never took its place.
    sweepReplacementCopies(view, imagePath);
    if (job.mode == RunMode::Replace && job.keepOriginal) clearKeptNames(view, imagePath, original.file(), held->cue());

    RunMode mode = job.mode;
    std::optional<ReplacementCopy> copy;
    if (mode == RunMode::Replace) makeReplacementCopy(job, *held, release, view, mode, copy);
    RunResult completed = ended(RunResultKind::Completed);
    if (mode == RunMode::Replace) {
      replaceImage(job, imagePath, held->cue(), original, *patch, release, *copy, view, cancel, completed);
      progress.imageWritten = true;
    } else {
      patchInPlace(job, imagePath, original, *patch, release, view, cancel, progress);
    }
    return completed;
  } catch (const platform::FileError& error) {
    return fileErrorResult(error);
  } catch (const ChdmanError& error) {
    return RunResult{.kind = RunResultKind::FileError,
                     .operation = error.operation(),
                     .path = error.path(),
                     .reason = "chdman says: " + error.message()};
  } catch (const PatchDamagedError& error) {
    return RunResult{.kind = RunResultKind::PatchDamaged,
                     .path = job.patchPath,
                     .detail = error.detail(),
                     .patchOffset = error.offset()};
  } catch (const ReadBackError& error) {
    // Only a working copy was read back wrong while the image was never written.
    return RunResult{.kind = error.kind(),
                     .detail = std::string(error.what()) + (progress.imageWritten ? "" : " The image is unchanged.")};
  } catch (const RunError& error) {
    return RunResult{.kind = error.kind(), .detail = error.what()};
  } catch (const std::bad_alloc&) {
    return internalError("Not enough memory to patch the image.");
  } catch (const std::exception& error) {
    return internalError(std::string("The patch could not be applied: ") + error.what());
  }
}

}  // namespace

RunResult PatchRun(const PatchJob& job, RunView& view, const platform::CancelToken& cancel) {
  RunProgress progress;
  RunResult result;
  try {
    view.setStatusText("Altering boot sectors");
    result = runStages(job, view, cancel, progress);
    if (result.completed()) view.setStatusText("Operation complete");
    const bool wrongInput = result.kind == RunResultKind::ReleaseCheckFailed ||
                            result.kind == RunResultKind::PatchDamaged || result.kind == RunResultKind::Refused;
    result.looksSwapped = wrongInput && looksSwapped(job.imagePath, job.patchPath);
  } catch (const std::exception& error) {
    result = internalError(unexpectedStopDetail(&error));
  } catch (...) {
    result = internalError(unexpectedStopDetail(nullptr));
  }
  result.imageWritten = progress.imageWritten;
  result.preparedData = progress.preparedData;
  return result;
}

}  // namespace quill
