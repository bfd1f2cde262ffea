#include "cli/translator_commands.h"

#include <cstdio>

#include "cli/exit_code.h"
#include "platform/path_text.h"
#include "run/game_file_export.h"
#include "run/translation_folder.h"

namespace quill::cli {

int extractFiles(const std::filesystem::path& imagePath, const std::filesystem::path& folder, bool replaceExisting) {
  try {
    const ExportSummary summary =
        exportGameFiles(imagePath, folder, replaceExisting ? ExistingFiles::Replace : ExistingFiles::Refuse);
    std::printf("Extracted %s and %zu game files (%llu bytes) into %s, with %s.\n", kExecutableFileName,
                summary.fileCount - 1, static_cast<unsigned long long>(summary.byteCount), platform::pathText(folder).c_str(),
                kManifestFileName);
    return kExitSuccess;
  } catch (const TranslationError& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
    return kExitFailure;
  }
}

int makePatchFile(const PatchMakerInputs& inputs) {
  try {
    const PatchSummary summary = makePatch(inputs);
    std::printf("Wrote %s (%llu bytes): %zu files changed (%zu whole-file and %zu chunked entries), %zu unchanged.\n",
                platform::pathText(inputs.output).c_str(), static_cast<unsigned long long>(summary.patchBytes),
                summary.wholeFileEntries + summary.chunkedEntries, summary.wholeFileEntries, summary.chunkedEntries,
                summary.unchangedFiles);
    std::printf("Every entry was applied to the original files and gives the translated ones.\n");
    return kExitSuccess;
  } catch (const TranslationError& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
    return kExitFailure;
  }
}

}  // namespace quill::cli
