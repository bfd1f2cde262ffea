#pragma once
// The words of make-patch: what it refuses, as facts (which refusal, which file, which size and
// limit), and the one function that turns a fact into the sentence the user reads. Sizes and
// file numbers the disc and the patch format fix are taken from their constants here.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "translator/translation_folder.h"

namespace quill {

enum class PatchMakerRefusal {
  Cancelled,
  TextNotUtf8,             // text, value or path; detail: what the decoder found
  TextTooLong,             // text, value or path; size: its UTF-16 units
  TextHoldsZero,           // text, value or path
  OptionCannotOpen,        // option, path; detail: the system's reason
  ChangelogTooLong,        // path; size: its bytes
  ReadmeEmpty,             // path
  ReadmeTooLarge,          // path; size: its bytes; limit: the disc's room for it
  NotAFolder,              // folder, path
  EntryNotAFile,           // folder, name, path; detail: what the entry is ("a FIFO")
  FolderLacks,             // folder, path, names
  FolderHoldsOthers,       // folder, path, names
  UntouchedFileChanged,    // name, neverPatched; size: the original's for CopiedUnchanged
  OriginalSizeDiffers,     // name; size: the file's; limit: what the manifest or the layout says
  ExecutableSizeChanged,   // size: the translated executable's
  TranslatedFileTooLarge,  // name; size
  FilesDoNotFit,           // detail: where the placement failed
  OutputNamesFolder,       // path: the output
  OutputFolderMissing,     // path: the output; other: its folder
  OutputInInputFolder,     // path: the output; folder; other: that folder
  OutputIsInput,           // path: the output; input, name; other: the input's path
  OutputNotAFile,          // path: the output; detail: what it is
  OutputExists,            // path: the output
  NotTheReleaseExecutable, // path
  ManifestDescribesNoRelease,  // path: the manifest; detail: its first fault
  EntryCannotBeApplied,    // name; detail: what the decoder found
  PatchGivesOtherFile,     // name
  PatchTooLarge,           // detail: what the layout could not hold
};

// The two folders make-patch reads.
enum class FolderRole { Original, Translated };
// The two files given by option.
enum class OptionFile { Readme, Changelog };
// The two texts the patch file holds.
enum class PatchText { Version, Changelog };
// Why a patch run never applies an entry to its file.
enum class NeverPatched { StaysInPlace, EmptyOnDisc, CopiedUnchanged };
// The inputs an output could replace.
enum class InputRole { Readme, Changelog, OriginalFile, TranslatedFile, OriginalManifest };

struct PatchMakerFact {
  PatchMakerRefusal refusal = PatchMakerRefusal::Cancelled;
  std::filesystem::path path{};   // the file or folder the sentence is about
  std::filesystem::path other{};  // a second one: the output's folder, an input it would replace
  std::string name{};             // a file of the folders ("0012.bin"), or the version text
  std::uint64_t size = 0;         // what was found
  std::uint64_t limit = 0;        // what the sentence compares it with, where no constant fixes it
  std::string detail{};           // what a lower layer said
  std::vector<std::string> names{};
  FolderRole folder = FolderRole::Original;
  OptionFile option = OptionFile::Readme;
  PatchText text = PatchText::Version;
  NeverPatched neverPatched = NeverPatched::StaysInPlace;
  InputRole input = InputRole::Readme;
};

// The sentence the user reads for the refusal.
std::string patchMakerText(const PatchMakerFact& fact);

// The kind of problem a refusal is, as TranslationError gives it.
TranslationProblem translationProblemOf(const PatchMakerFact& fact);

}  // namespace quill
