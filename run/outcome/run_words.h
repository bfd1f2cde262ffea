#pragma once
// The words of a run and of the image checks: every sentence that the command line and the
// dialog show about an image is made here, from facts (which check, which file, which sector);
// what is said of the checks' own reports is made from these in check_words.h.
// Sector numbers and file names come from the disc's layout, never from a literal in a text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run/outcome/run_outcome.h"

namespace quill {

// Texts that front ends show outside a run too.
inline constexpr const char* kCompletedMessage = "Operation complete.";
inline constexpr const char* kCannotOpenImageMessage = "Cannot find or open original Iso.";
inline constexpr const char* kCannotOpenPatchMessage = "Cannot find or open patch file.";
inline constexpr const char* kErrorCaption = "Error";
// The first line said of a run that something nobody expected stopped.
inline constexpr const char* kStoppedUnexpectedlyText = "The run stopped unexpectedly.";
inline constexpr const char* kImageInUseMessage = "The image is in use by another run.";
inline constexpr const char* kNotTheReleaseText = "This is not the release of the game the patch was made for.";
inline constexpr const char* kBadFileTableText = "The game's file table is damaged: ";
inline constexpr const char* kPatchChangesNothingText =
    "The patch file seems damaged or incomplete: it would change nothing of the game. Get the patch file again.";
inline constexpr const char* kLooksPatchedText = "This image looks already patched: its root directory lists README.PDF.";
// Followed by what does not hold: "its root directory is the release's, but BOOTPRG.EXE differs."
inline constexpr const char* kPartlyPatchedText = "This image is partly patched or damaged: ";
// What check and verify add to the journal's words.
inline constexpr const char* kInterruptedRunAdvice =
    "Patch it again to finish that run, or restore it from your copy of the unpatched image.";

// The three release checks, in the order a run makes them (the failures a stage returns).
inline constexpr RunOutcome kReleaseChecks[] = {RunOutcome::BadSector22, RunOutcome::BadSectors916,
                                                RunOutcome::BadExecutable};

// What a release check reads, as the run's refusal names it: "sector 22", "sectors 916 to 948",
// "file BOOTPRG.EXE"; empty for Completed, which is no check.
std::string releaseCheckSubject(RunOutcome check);

// The message of a failed release check, shown under "Error": "Cannot patch this version of the
// game:\nincorrect CRC32 on sector 22."; empty for Completed, which is no failed check.
std::string releaseCheckMessage(RunOutcome failedCheck);

// check's line for one release check: "Root directory (sector 22): ok", or ": incorrect CRC32"
// when it failed.
std::string releaseCheckLine(RunOutcome check, bool failed);


// The two files a run is given, for the message that says one cannot be opened.
enum class InputFile { Image, Patch };

// "Cannot find or open original Iso." or "Cannot find or open patch file."
const char* cannotOpenMessage(InputFile file);

// The second line of a message about a file that cannot be opened: the path and the system's reason.
std::string fileReasonLine(const std::filesystem::path& path, const std::string& reason);

// The whole message about a file that cannot be opened: what it is, then the path and the
// system's reason on a line of their own.
std::string cannotOpenText(InputFile file, const std::filesystem::path& path, const std::string& reason);

// A journal's notice of an interrupted run followed by the advice of what to do.
std::string interruptedRunVerdict(const std::string& notice);

// "The image 'PATH' is cut short: " and what it lacks, with a full stop.
std::string cutShortText(const std::filesystem::path& image, const std::string& shortfall);


// Why the patched game files do not fit the disc, as RunError (FilesDoNotFit) says it: "file 12
// would overwrite file 150." (a file that stays in place), or "file 161 would end at sector
// 278075, past sector 278074." (the last sector of its group).
std::string wouldOverwriteText(std::size_t file, std::size_t stayingFile);
std::string endsPastGroupText(std::size_t file, std::uint64_t lastSector, std::uint64_t groupLastSector);


}  // namespace quill
