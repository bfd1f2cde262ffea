#pragma once
// Copies the executable and every game file of an image's file table into a folder, for a
// translator to work on: BOOTPRG.EXE, 0000.bin to 1143.bin, and manifest.txt. The image is only
// read, through the same image code as a patch run, so a patched image extracts as well as the
// release.

#include <cstdint>
#include <filesystem>

namespace quill {

enum class ExistingFiles { Refuse, Replace };

struct ExportSummary {
  std::size_t fileCount;  // the executable and the game files
  std::uint64_t byteCount;
};

// Checks the whole file table against the image's length before it writes anything; a file that
// lies past the end of the image throws TranslationError (TableOutsideImage). A folder that holds
// anything throws TranslationError (FolderNotEmpty) unless existing files may be replaced; other
// files in it stay. The folder (and its parents) are created when missing. The manifest is
// written last, so a folder without one is an extraction that did not finish. A file error
// throws platform::FileError.
ExportSummary exportGameFiles(const std::filesystem::path& imagePath, const std::filesystem::path& folder,
                              ExistingFiles existing);

}  // namespace quill
