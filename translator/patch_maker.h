#pragma once
// Makes a patch file from two folders as extract writes them: the original files of the release
// and the translator's files. Only what a patch run really applies may differ, and the patch is
// checked against the translated files before it takes its name.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/cancel_token.h"
#include "translator/translation_folder.h"

namespace quill {

struct PatchMakerInputs {
  std::filesystem::path originalFolder;    // as extract wrote it, manifest included
  std::filesystem::path translatedFolder;  // the same files; its manifest, if any, is not read
  std::filesystem::path output;            // the patch file (*.qpf)
  std::filesystem::path readme;            // README.PDF's contents
  std::string version;                     // UTF-8, at most 7 UTF-16 code units
  std::optional<std::filesystem::path> changelog;  // a UTF-8 text file
  ExistingFiles existingOutput = ExistingFiles::Refuse;  // an existing output is replaced only when told
  const platform::CancelToken* cancel = nullptr;  // looked at between files; a request throws Cancelled
};

struct PatchSummary {
  std::size_t unchangedFiles = 0;
  std::size_t wholeFileEntries = 0;
  std::size_t chunkedEntries = 0;
  std::uint64_t patchBytes = 0;
  // Names like a killed run's leftovers beside the patch that were not the user's to remove.
  std::vector<std::string> passedOver;
};

// Refuses, with TranslationError naming the problem and the file, before anything is written:
// folders of different shapes (a FIFO or device where a file belongs included), a damaged
// original manifest, an original executable that is not the release's, an executable that
// changes length, a translated file above what the format allows, a change to a file that a run
// never patches (game files 0 and 142 to 160, and files the run copies unchanged: empty or above
// 2975744 bytes), translated files that would not fit their places on the disc, a version or
// changelog that does not fit its field, a README that cannot be opened, is empty or is larger
// than the disc's room for it, an output that is one of the inputs or lies in one of the folders,
// and an existing output unless it may be replaced. Every size is judged before the file is read.
// The patch is written under a temporary name beside the output, created exclusively and locked
// (so that the next make-patch removes what a killed one left), flushed, read back, and every
// entry applied to the original files and compared with the translated ones; only then is it
// renamed to the output, replacing the entry of that name (a link is never written through). On
// any failure no file is left behind. File errors throw platform::FileError.
PatchSummary makePatch(const PatchMakerInputs& inputs);

}  // namespace quill
