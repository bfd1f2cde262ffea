#include "run/checks/image_checks.h"

#include "platform/file.h"
#include "run/disc/disc_layout.h"
#include "run/in_place/run_journal.h"
#include "run/checks/check_words.h"
#include "run/outcome/run_words.h"

namespace quill {
namespace {

// The journal of an interrupted run of the image, found by its identity, whatever its name now.
// The journal of a run that wrote everything (only its end was cut short) is not one: the image is
// judged as any other, and the next apply removes it.
std::optional<FoundJournal> findJournalOf(ImageFile& image) {
  auto found = findJournal(image);
  if (found && found->finished) return std::nullopt;
  return found;
}

}  // namespace

FailedCheck ImageChecks::firstFailedCheck() const {
  for (const FailedCheck& failed : {release.rootDirectory, release.clearedSectors, release.executable}) {
    if (failed) return failed;
  }
  return std::nullopt;
}

ImageProblem ImageChecks::problem() const {
  if (interruptedRun) return ImageProblem::InterruptedRun;
  if (!release.isRelease()) return ImageProblem::NotTheRelease;
  if (tableVerdict.damaged()) return ImageProblem::BadFileTable;
  if (tableVerdict.cutShort(imageSectors)) return ImageProblem::CutShort;
  return ImageProblem::None;
}

std::string ImageChecks::problemDetail() const {
  return problem() == ImageProblem::NotTheRelease ? "" : tableVerdict.problem(imageSectors);
}

std::string ImageChecks::cutShortMessage(const std::filesystem::path& image) const {
  return cutShortText(image, tableVerdict.shortfall(imageSectors));
}

std::string ImageChecks::notTheReleaseMessage() const { return notTheReleaseVerdict(patchState); }

ImageChecks checkImage(ImageFile& image) {
  ImageChecks checks;
  checks.release.rootDirectory = checkRootDirectory(image, checks.rootDirectory);
  checks.release.clearedSectors = checkClearedSectors(image);
  checks.release.executable = checkExecutable(image, checks.executable);
  checks.release.listsReadme = listsReadme(checks.rootDirectory);
  checks.imageSectors = image.file().length() / kRawSectorSize;
  checks.fileTable = readGameFileTable(image);
  checks.tableVerdict =
      judgeFileTable(checks.fileTable, checks.imageSectors, fileTableOriginOf(checks.rootDirectory));
  checks.patchState = judgePatchState(image, checks.release, checks.rootDirectory, checks.fileTable,
                                      checks.tableVerdict, checks.imageSectors);
  if (!checks.release.isRelease()) {
    if (const auto found = findJournalOf(image)) checks.interruptedRun = interruptedRunText(*found);
  }
  return checks;
}

std::optional<std::string> interruptedRunNotice(ImageFile& image) {
  const auto found = findJournalOf(image);
  if (!found || inspectRelease(image).isRelease()) return std::nullopt;
  return interruptedRunText(*found);
}

}  // namespace quill
