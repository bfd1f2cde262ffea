/*
 * Builds the sentences about release checks, files that cannot be opened, and files that do not
 * fit, from disc layout constants and the facts passed in. The three release checks are named in
 * two forms by parallel switches: releaseCheckSubject for the refusal message, and the private
 * releaseCheckHeading for check's report lines. Both give empty text for Completed. The other
 * functions splice paths, through pathText, and numbers into fixed wording.
 */
#include "run/outcome/run_words.h"

#include "platform/path_text.h"
#include "run/disc/disc_layout.h"

namespace quill {
namespace {

// "916 to 948": the first and the last sector of a run of them.
std::string sectorSpan(std::uint32_t first, std::uint32_t count) {
  // first + count - 1 is the last sector, inclusive: first 916 with count 33 gives "916 to 948".
  return std::to_string(first) + " to " + std::to_string(first + count - 1);
}

// What the check reads, as check's report heads its line: "Root directory (sector 22)".
std::string releaseCheckHeading(RunOutcome check) {
  switch (check) {
    case RunOutcome::BadSector22: return "Root directory (sector " + std::to_string(kRootDirectorySector) + ")";
    case RunOutcome::BadSectors916: return "Sectors " + sectorSpan(kClearedFirstSector, kClearedSectorCount);
    case RunOutcome::BadExecutable: return std::string("Executable ") + kExecutableFileName;
    // Completed is no check, so it falls through to the empty text.
    case RunOutcome::Completed: break;
  }
  return "";
}

}  // namespace

std::string releaseCheckSubject(RunOutcome check) {
  switch (check) {
    case RunOutcome::BadSector22: return "sector " + std::to_string(kRootDirectorySector);
    case RunOutcome::BadSectors916: return "sectors " + sectorSpan(kClearedFirstSector, kClearedSectorCount);
    case RunOutcome::BadExecutable: return std::string("file ") + kExecutableFileName;
    case RunOutcome::Completed: break;
  }
  return "";
}

std::string releaseCheckMessage(RunOutcome failedCheck) {
  // Completed is not a failure, so it yields no message instead of naming a check.
  if (failedCheck == RunOutcome::Completed) return "";
  return "Cannot patch this version of the game:\nincorrect CRC32 on " + releaseCheckSubject(failedCheck) + ".";
}

std::string releaseCheckLine(RunOutcome check, bool failed) {
  // The verdict depends only on failed, and the heading comes from the check, e.g. "Sectors 916 to
  // 948: ok".
  return releaseCheckHeading(check) + ": " + (failed ? "incorrect CRC32" : "ok");
}

const char* cannotOpenMessage(InputFile file) {
  return file == InputFile::Image ? kCannotOpenImageMessage : kCannotOpenPatchMessage;
}

std::string fileReasonLine(const std::filesystem::path& path, const std::string& reason) {
  return "'" + platform::pathText(path) + "': " + reason + ".";
}

std::string cannotOpenText(InputFile file, const std::filesystem::path& path, const std::string& reason) {
  // The fixed sentence and fileReasonLine are joined by a newline, so the message always has two
  // lines.
  return std::string(cannotOpenMessage(file)) + "\n" + fileReasonLine(path, reason);
}

std::string interruptedRunVerdict(const std::string& notice) { return notice + " " + kInterruptedRunAdvice; }

std::string cutShortText(const std::filesystem::path& image, const std::string& shortfall) {
  return "The image '" + platform::pathText(image) + "' is cut short: " + shortfall + ".";
}

std::string wouldOverwriteText(std::size_t file, std::size_t stayingFile) {
  return "file " + std::to_string(file) + " would overwrite file " + std::to_string(stayingFile) + ".";
}

std::string endsPastGroupText(std::size_t file, std::uint64_t lastSector, std::uint64_t groupLastSector) {
  return "file " + std::to_string(file) + " would end at sector " + std::to_string(lastSector) + ", past sector " +
         std::to_string(groupLastSector) + ".";
}

}  // namespace quill
