/*
 * Turns the results of the release checks and of an image's checks into the sentences check
 * prints. Each verdict is picked by the patch state or image problem found.
 */
#include "run/checks/check_words.h"

#include "run/outcome/run_words.h"

namespace quill {

std::vector<std::string> releaseCheckLines(const ReleaseReport& report) {
  // One line per check in fixed order (root directory, cleared sectors, executable), each passed
  // whether the report holds that part.
  return {releaseCheckLine(RunOutcome::BadSector22, report.rootDirectory.has_value()),
          releaseCheckLine(RunOutcome::BadSectors916, report.clearedSectors.has_value()),
          releaseCheckLine(RunOutcome::BadExecutable, report.executable.has_value())};
}

std::string notTheReleaseVerdict(const PatchStateVerdict& patchState) {
  switch (patchState.state) {
    // Only the first fault is named, and front() is read, so a PartlyPatched verdict must carry at
    // least one fault.
    case PatchState::PartlyPatched: return kPartlyPatchedText + patchState.faults.front().text + ".";
    case PatchState::Patched: return kLooksPatchedText;
    case PatchState::Release:
    case PatchState::NotTheRelease: break;
  }
  return kNotTheReleaseText;
}

std::string checkVerdict(const ImageChecks& checks, const std::filesystem::path& image) {
  switch (checks.problem()) {
    case ImageProblem::None: return "This image is the expected release of the game: it can be patched.";
    case ImageProblem::InterruptedRun: return interruptedRunVerdict(*checks.interruptedRun);
    case ImageProblem::NotTheRelease: return notTheReleaseVerdict(checks.patchState);
    case ImageProblem::BadFileTable: return kBadFileTableText + checks.problemDetail() + ".";
    case ImageProblem::CutShort: return cutShortText(image, checks.tableVerdict.shortfall(checks.imageSectors));
  }
  // Reached only for a value outside the enum.
  return "";
}

}  // namespace quill
