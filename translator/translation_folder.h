#pragma once
// The folder a translator works in: the executable as BOOTPRG.EXE, game file i as "%04d.bin", and
// manifest.txt, which records where each game file lay in the image it came from.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/disc/disc_layout.h"  // kExecutableFileName
#include "run/disc/game_file_table.h"

namespace quill {

constexpr const char* kManifestFileName = "manifest.txt";

// "0000.bin" to "1143.bin".
std::string gameFileName(std::size_t index);

// Every name the folder holds besides the manifest: BOOTPRG.EXE, then the game files in order.
std::vector<std::string> translationFileNames();

// What makes a folder, an image or the inputs of a patch unusable; each kind has its own text.
enum class TranslationProblem {
  FolderNotEmpty,       // extract would overwrite a folder that holds files
  TableOutsideImage,    // the image's file table points past its end, or the image is too short
  FolderShape,          // a file is missing, or one that does not belong is there
  ManifestDamaged,      // the original folder's manifest cannot be read or does not fit its files
  ExecutableSize,       // BOOTPRG.EXE is not exactly as long as the game's executable
  FileTooLarge,         // a translated file is larger than a patch can make it
  UntouchedFileChanged, // a change to a file that a patch run never patches
  DoesNotFit,           // the translated game files do not fit their places on the disc
  TextNotAccepted,      // the version or changelog text is not UTF-8 or too long
  ReadmeMissing,        // the README to put on the disc cannot be opened, or is empty
  ChangelogMissing,     // the changelog file cannot be opened
  VerificationFailed,   // the patch written does not turn the original files into the translated
  OutputRefused,        // the patch file would replace one of the inputs, or a file without --force
  NotTheRelease,        // the original folder does not hold the release's files
  Cancelled,            // Ctrl-C or a kill request stopped the command
};

// What to do with files that already have the names about to be written.
enum class ExistingFiles { Refuse, Replace };

class TranslationError : public std::runtime_error {
 public:
  TranslationError(TranslationProblem problem, const std::string& message)
      : std::runtime_error(message), problem_(problem) {}
  TranslationProblem problem() const { return problem_; }

 private:
  TranslationProblem problem_;
};

// The manifest's text: a comment line, then "index sector size" for each game file.
std::string manifestText(const GameFileTable& table);

// Reads the manifest of a folder extract wrote. Throws TranslationError (ManifestDamaged) when it
// is missing, is not one line per game file in order, or holds a negative size.
GameFileTable readManifest(const std::filesystem::path& folder);

// Whole file into memory; a missing or unreadable file throws platform::FileError.
std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path);
// The same for a file that was measured before: one of another length now (it changed meanwhile,
// or another file took its name) throws platform::FileError before anything is read.
std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path, std::uint64_t expectedLength);

// What a folder entry is, for a message: "a symbolic link", "a FIFO", "a folder", ...
std::string entryKindName(std::filesystem::file_type type);

}  // namespace quill
