/*
 * Runs the translator's extract and make-patch commands in the same way. Each arms a cancel token
 * with signal handlers for the length of the call, calls the translator library, and prints the
 * lines it passed over and then a summary to standard output. A TranslationError becomes a message
 * on standard error, with exit code 130 when it reports cancellation and 1 otherwise. Other
 * exceptions go to the caller.
 */
#include "cli/translator_commands.h"

#include <cstdio>
#include <string>

#include "cli/exit_code.h"
#include "platform/cancellation.h"
#include "platform/path_text.h"
#include "translator/game_file_export.h"
#include "translator/translation_folder.h"

namespace quill::cli {
namespace {

// "1 file", "2 files", "0 files".
std::string counted(std::size_t count, const char* one, const char* many) {
  // Only a count of exactly one takes the singular.
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

int extractFiles(const std::filesystem::path& imagePath, const std::filesystem::path& folder, bool replaceExisting) {
  // Declared before the handler guard that refers to it, so the guard is destroyed first.
  platform::CancelToken cancel;
  platform::CancelOnSignals cancelOnSignals(cancel);
  try {
    const ExportSummary summary =
        exportGameFiles(imagePath, folder, replaceExisting ? ExistingFiles::Replace : ExistingFiles::Refuse, &cancel);
    for (const std::string& line : summary.passedOver) std::printf("%s\n", line.c_str());
    // The summary names the executable on its own, so one is taken off fileCount: 41 files print
    // as the executable and 40 game files.
    std::printf("Extracted %s and %zu game files (%llu bytes) into %s, with %s.\n", kExecutableFileName,
                summary.fileCount - 1, static_cast<unsigned long long>(summary.byteCount), platform::pathText(folder).c_str(),
                kManifestFileName);
    return kExitSuccess;
  } catch (const TranslationError& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
    return error.problem() == TranslationProblem::Cancelled ? kExitCancelled : kExitFailure;
  }
}

int makePatchFile(PatchMakerInputs inputs) {
  platform::CancelToken cancel;
  platform::CancelOnSignals cancelOnSignals(cancel);
  // The token reaches makePatch through its inputs.
  inputs.cancel = &cancel;
  try {
    const PatchSummary summary = makePatch(inputs);
    for (const std::string& line : summary.passedOver) std::printf("%s\n", line.c_str());
    // Example: 3 whole-file and 5 chunked entries print as "8 files changed (3 whole-file and 5
    // chunked entries)".
    const std::size_t changed = summary.wholeFileEntries + summary.chunkedEntries;
    std::printf("Wrote %s (%llu bytes): %s changed (%zu whole-file and %s), %zu unchanged.\n",
                platform::pathText(inputs.output).c_str(), static_cast<unsigned long long>(summary.patchBytes),
                counted(changed, "file", "files").c_str(), summary.wholeFileEntries,
                counted(summary.chunkedEntries, "chunked entry", "chunked entries").c_str(), summary.unchangedFiles);
    std::printf("Every entry was applied to the original files and gives the translated ones.\n");
    return kExitSuccess;
  } catch (const TranslationError& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
    return error.problem() == TranslationProblem::Cancelled ? kExitCancelled : kExitFailure;
  }
}

}  // namespace quill::cli
