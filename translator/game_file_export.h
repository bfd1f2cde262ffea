#pragma once
// Copies the executable and every game file of an image's file table into a folder, for a
// translator to work on: BOOTPRG.EXE, 0000.bin to 1143.bin, and manifest.txt. The image is only
// read, through the same image code as a patch run, so a patched image extracts as well as the
// release.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cancel_token.h"
#include "translator/translation_folder.h"

namespace quill {

struct ExportSummary {
  std::size_t fileCount;  // the executable and the game files
  std::uint64_t byteCount;
  // Names like a killed run's leftovers in the folder that were not the user's to remove.
  std::vector<std::string> passedOver{};
};

// Judges the whole file table against the image's length before it writes anything; a table
// that points past the end of the image (or, in a patched image, whose moved files overlap) throws TranslationError
// (TableOutsideImage). A folder that holds anything throws TranslationError (FolderNotEmpty)
// unless existing files may be replaced; other files in it stay. The folder (and its parents) are
// created when missing; a symbolic link, file, FIFO or device in its place is refused. Each file
// is written under a hidden temporary name in the folder and renamed over its own name when whole,
// so a symbolic link planted in the folder is replaced, never written through. The manifest is
// written last, so a folder without one is an extraction that did not finish. A file error
// throws platform::FileError.
// A cancel request, looked at between files, throws TranslationError (Cancelled): the files
// written so far are whole, and the manifest is missing.
ExportSummary exportGameFiles(const std::filesystem::path& imagePath, const std::filesystem::path& folder,
                              ExistingFiles existing, const platform::CancelToken* cancel = nullptr);

}  // namespace quill
