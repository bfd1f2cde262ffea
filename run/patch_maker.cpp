/*
 * Builds a patch file from an original and a translated folder of extracted game files, and
 * publishes it only after proving that it works. makePatch first vets the version, changelog and
 * README, then the shape of both folders and the file sizes against the manifest. It also tries to
 * place the translated files on the disc, all before encoding anything. It then encodes one entry
 * per changed file, lays out the file and writes it under a temporary name beside the output. It
 * reads that file back and applies every entry as a run would; only when each result matches the
 * translated file does the file take the output's name. Refusals are TranslationErrors carrying a
 * problem kind.
 */
#include "run/patch_maker.h"


#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "patch/entry_encoder.h"
#include "patch/huffman_decoder.h"
#include "patch/patch_data.h"
#include "patch/patch_entry.h"
#include "patch/patch_error.h"
#include "patch/patch_layout.h"
#include "patch/patch_writer.h"
#include "patch/utf16_text.h"
#include "platform/file.h"
#include "platform/process.h"
#include "run/disc_layout.h"
#include "run/game_file_placement.h"
#include "run/run_error.h"
#include "run/translation_folder.h"
#include "platform/path_text.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// listed names at most this many, then counts the rest.
constexpr std::size_t kNamesListed = 5;

// Every refusal goes through here, so each problem kind and message reaches the caller as one
// TranslationError.
[[noreturn]] void refuse(TranslationProblem problem, const std::string& message) {
  throw TranslationError(problem, message);
}

// The file that entry k changes: the executable, or game file k - 1.
std::string entryFileName(std::size_t entryIndex) {
  // Entries number one more than game files: entry 0 is the executable and entry k ≥ 1 is game
  // file k - 1.
  return entryIndex == 0 ? kExecutableFileName : gameFileName(entryIndex - 1);
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  // With seven names it gives the first five, comma separated, then " and 2 more"; an empty list
  // gives empty text.
  for (std::size_t i = 0; i < names.size() && i < kNamesListed; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamesListed) text += " and " + std::to_string(names.size() - kNamesListed) + " more";
  return text;
}

// Refuses text that is not valid UTF-8, that takes more UTF-16 units than the patch stores, or
// that holds a zero unit.
std::u16string acceptedText(const std::string& utf8, std::size_t maxUnits, const std::string& what) {
  std::u16string text;
  try {
    text = utf8ToUtf16(utf8);
  } catch (const std::invalid_argument& error) {
    refuse(TranslationProblem::TextNotAccepted, "The " + what + " cannot be used: " + error.what() + ".");
  }
  // The limit is counted in UTF-16 units, so a character outside the basic plane takes two.
  if (text.size() > maxUnits) {
    refuse(TranslationProblem::TextNotAccepted, "The " + what + " is " + std::to_string(text.size()) +
                                                    " characters long; the patch file has room for " +
                                                    std::to_string(maxUnits) + ".");
  }
  if (text.find(u'\0') != std::u16string::npos) {
    refuse(TranslationProblem::TextNotAccepted, "The " + what + " holds a zero character, which would end it early.");
  }
  return text;
}

std::u16string changelogText(const std::optional<fs::path>& path) {
  // No changelog gives an empty text, not a refusal.
  if (!path) return {};
  const Bytes bytes = readWholeFile(*path);
  std::string text(bytes.begin(), bytes.end());
  // A leading byte order mark and any trailing line ends are dropped before the length check, so a
  // file saved with a final newline still fits.
  if (text.starts_with(kUtf8ByteOrderMark)) text.erase(0, kUtf8ByteOrderMark.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return acceptedText(text, kMaxChangelogTextUnits, "changelog '" + path->string() + "'");
}

Bytes readmeContents(const fs::path& path) {
  try {
    Bytes readme = readWholeFile(path);
    // The README is measured as read, uncompressed, against the largest unpacked length the patch
    // format holds.
    if (readme.size() > static_cast<std::size_t>(kMaxUnpackedLength)) {
      refuse(TranslationProblem::FileTooLarge, "The README '" + platform::pathText(path) + "' is " + std::to_string(readme.size()) +
                                                   " bytes long; a patch file holds at most " +
                                                   std::to_string(kMaxUnpackedLength) + ".");
    }
    return readme;
  } catch (const platform::FileError& error) {
    refuse(TranslationProblem::ReadmeMissing,
           "Cannot read the README '" + platform::pathText(path) + "': " + error.reason() + ".");
  }
}

// The folder holds exactly BOOTPRG.EXE, the 1144 game files and (where allowed or required) the
// manifest, each a regular file.
void checkShape(const fs::path& folder, const std::string& role, bool manifestRequired) {
  std::error_code error;
  // A missing path and a path that is not a folder both end here. Passing the error code keeps
  // is_directory from throwing.
  if (!fs::is_directory(folder, error)) {
    refuse(TranslationProblem::FolderShape, "The " + role + " folder '" + platform::pathText(folder) + "' is not a folder.");
  }
  std::set<std::string> expected;
  for (const std::string& name : translationFileNames()) expected.insert(name);
  std::set<std::string> found;
  std::vector<std::string> strangers;
  // Listing stops at the first error, which is thrown after the loop as a FileError rather than a
  // refusal.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = platform::pathText(entry->path().filename());
    const bool belongs = expected.contains(name) || name == kManifestFileName;
    // An expected name that is not a regular file, such as a subfolder, counts as a stranger.
    // Because it never enters found, it is also reported as missing.
    if (!belongs || !entry->is_regular_file()) {
      strangers.push_back(name);
    } else {
      found.insert(name);
    }
  }
  if (error) throw platform::FileError("list", folder, error);
  std::vector<std::string> missing;
  for (const std::string& name : translationFileNames()) {
    if (!found.contains(name)) missing.push_back(name);
  }
  // The manifest is required only in the original folder; the translated folder may hold it but
  // need not.
  if (manifestRequired && !found.contains(kManifestFileName)) missing.push_back(kManifestFileName);
  // Missing files are reported before strangers, so each refusal names one kind of problem.
  if (!missing.empty()) {
    refuse(TranslationProblem::FolderShape, "The " + role + " folder '" + platform::pathText(folder) + "' lacks " +
                                                listed(missing) + ". Both folders must hold " +
                                                kExecutableFileName + " and 0000.bin to " +
                                                gameFileName(kGameFileCount - 1) + ", as extract writes them.");
  }
  if (!strangers.empty()) {
    // Strangers are sorted so the message does not depend on directory order. Missing names
    // already follow translationFileNames.
    std::sort(strangers.begin(), strangers.end());
    refuse(TranslationProblem::FolderShape, "The " + role + " folder '" + platform::pathText(folder) +
                                                "' holds what is not a game file: " + listed(strangers) +
                                                ". Move it out of the folder.");
  }
}

std::uint64_t fileSize(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) throw platform::FileError("measure", path, error);
  return size;
}

// Why a patch run never applies entry k to the original file, or nothing when it does.
std::optional<std::string> whyNeverPatched(std::size_t entryIndex, std::int32_t originalSize) {
  // A run always patches the executable.
  if (entryIndex == 0) return std::nullopt;
  const std::size_t gameFile = entryIndex - 1;
  if (!isMovedGameFile(gameFile)) {
    return "a patch run never touches game files 0 and " + std::to_string(kFirstStayingFile) + " to " +
           std::to_string(kLastStayingFile);
  }
  // This is checked after the staying files, so an empty staying file is given the staying reason.
  if (originalSize == 0) return std::string("it is empty on the original disc, and a patch run copies empty files unchanged");
  if (!isPatchedGameFileSize(originalSize)) {
    return "it is " + std::to_string(originalSize) + " bytes long on the original disc, and a patch run copies files above " +
           std::to_string(kMaxPatchedFileSize) + " bytes unchanged";
  }
  return std::nullopt;
}

[[noreturn]] void untouchedChanged(std::size_t entryIndex, const std::string& why) {
  refuse(TranslationProblem::UntouchedFileChanged,
         "The translated " + entryFileName(entryIndex) + " differs from the original, but " + why +
             ". Keep it as it is in the original folder.");
}

struct FolderSizes {
  std::array<std::uint64_t, kEntryCount> original{};
  std::array<std::uint64_t, kEntryCount> translated{};
};

// Everything about the files that their sizes alone tell, before a byte of them is read.
FolderSizes checkSizes(const PatchMakerInputs& inputs, const GameFileTable& manifest) {
  FolderSizes sizes;
  for (std::size_t k = 0; k < kEntryCount; ++k) {
    const std::string name = entryFileName(k);
    sizes.original[k] = fileSize(inputs.originalFolder / name);
    sizes.translated[k] = fileSize(inputs.translatedFolder / name);
    // Entry 0 is held to the fixed executable size and the others to the manifest. A mismatch
    // means the original folder is not as extract wrote it.
    const std::uint64_t listedSize = k == 0 ? kExecutableSize : static_cast<std::uint64_t>(manifest[k - 1].size);
    if (sizes.original[k] != listedSize) {
      refuse(TranslationProblem::ManifestDamaged,
             "The original " + name + " is " + std::to_string(sizes.original[k]) + " bytes long, but the game's " +
                 (k == 0 ? "executable is " : "file table lists ") + std::to_string(listedSize) +
                 ": the original folder is not as extract wrote it. Extract the original files again.");
    }
  }
  // The translated executable must keep its exact size, while game files may grow up to
  // kMaxNewFileSize.
  if (sizes.translated[0] != kExecutableSize) {
    refuse(TranslationProblem::ExecutableSize,
           "The translated " + std::string(kExecutableFileName) + " is " + std::to_string(sizes.translated[0]) +
               " bytes long; it must keep the executable's " + std::to_string(kExecutableSize) + " bytes.");
  }
  for (std::size_t k = 1; k < kEntryCount; ++k) {
    if (sizes.translated[k] > static_cast<std::uint64_t>(kMaxNewFileSize)) {
      refuse(TranslationProblem::FileTooLarge,
             "The translated " + entryFileName(k) + " is " + std::to_string(sizes.translated[k]) +
                 " bytes long; a patch can make a file at most " + std::to_string(kMaxNewFileSize) + " bytes long.");
    }
    const auto why = whyNeverPatched(k, manifest[k - 1].size);
    // Only a change of size is caught here. makePatch later compares the bytes and refuses a
    // never-patched file whose content changed at the same size.
    if (why && sizes.translated[k] != sizes.original[k]) untouchedChanged(k, *why);
  }
  GameFileLengths newLengths{};
  // newLengths is indexed by game file and filled through patchEntryForGameFile. Placement is
  // tried with these lengths so a translation that does not fit is refused before any encoding.
  for (std::size_t i = 0; i < kGameFileCount; ++i) newLengths[i] = sizes.translated[patchEntryForGameFile(i)];
  try {
    placeGameFiles(manifest, newLengths);
  } catch (const RunError& error) {
    // placeGameFiles reports a misfit as a RunError; its text is reused, with advice for whoever
    // makes the patch.
    refuse(TranslationProblem::DoesNotFit, std::string(error.what()) + " Make the translated files smaller.");
  }
  return sizes;
}

// The patch under a name of its own beside the output, removed unless it takes the output's name.
class PendingPatchFile {
 public:
  explicit PendingPatchFile(const fs::path& output) : output_(output) {
    // Each attempt tries a hidden name beside the output, carrying the process id and the attempt
    // number. Creating exclusively means an existing file is never reused or overwritten, and the
    // process id keeps concurrent makers apart.
    for (unsigned attempt = 0;; ++attempt) {
      fs::path name = ".";
      name += output.filename();
      name += ".partial-" + std::to_string(platform::processId()) + "-" + std::to_string(attempt);
      path_ = output.parent_path() / name;
      auto file = platform::File::tryOpen(path_, platform::OpenMode::CreateExclusive);
      if (file) {
        file_ = std::move(*file);
        return;
      }
      // Only a name taken by another file is worth another try.
      if (attempt == 100 || file.error().code() != std::errc::file_exists) throw file.error();
    }
  }
  // Unless takeOutputName has renamed it, the file is closed and the partial name removed, with
  // errors ignored. A refusal during verification therefore leaves no stray file.
  ~PendingPatchFile() {
    if (!renamed_) {
      file_.reset();
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  PendingPatchFile(const PendingPatchFile&) = delete;
  PendingPatchFile& operator=(const PendingPatchFile&) = delete;

  const fs::path& path() const { return path_; }

  // Data is synced before closing, so the bytes are on disk before verification reads them back
  // and before the rename exposes them.
  void write(std::span<const std::uint8_t> bytes) {
    file_->write(bytes);
    file_->syncData();
    file_->close();
  }

  // Permissions are set before the rename so the output never appears private. renamed_ is set
  // right after renaming, so the destructor does not delete the output.
  void takeOutputName() {
    // Created private like any temporary file; the patch is for sharing, as the user's mask allows.
    platform::giveDefaultPermissions(path_);
    platform::renameReplacing(path_, output_);
    renamed_ = true;
    // Syncing the folder makes the rename itself durable; an output with no parent path lies in
    // the current folder.
    platform::syncFolder(output_.parent_path().empty() ? fs::path(".") : output_.parent_path());
  }

 private:
  fs::path output_;
  fs::path path_;
  std::optional<platform::File> file_;
  bool renamed_ = false;
};

// The run's view of entry k applied to the original file: the executable keeps its length.
Bytes patchedAsTheRunPatches(const Bytes& original, const PatchData& patch, std::size_t entryIndex) {
  std::optional<Bytes> patched;
  try {
    // A result without a value means the entry changes nothing, and the original is taken as it
    // is.
    patched = applyPatchEntry(original, patch, entryIndex);
  } catch (const PatchDamagedError& error) {
    // A damaged entry here means the encoder wrote something a run cannot read, so it is refused
    // as failed verification.
    refuse(TranslationProblem::VerificationFailed,
           "The patch written for " + entryFileName(entryIndex) + " cannot be applied (" + error.what() +
               "); no patch file was written. This is a fault of patcher-cli: please report it.");
  }
  Bytes result = patched ? std::move(*patched) : original;
  // The executable is padded with zeros or cut to kExecutableSize, as the run does, before it is
  // compared with the translated file.
  if (entryIndex == 0) result.resize(kExecutableSize, 0);
  return result;
}

void verifyPatch(const PatchMakerInputs& inputs, const fs::path& written, const GameFileTable& manifest) {
  const platform::OpenResult<PatchData> patch = loadPatchData(written);
  // The written file is loaded through loadPatchData, the same loader a run uses; a failure to
  // open it is thrown as its error.
  if (!patch) throw patch.error();
  for (std::size_t k = 0; k < kEntryCount; ++k) {
    // For a never-patched entry only a NoChange type byte lets the comparison be skipped; any
    // other type is still applied and compared.
    if (whyNeverPatched(k, k == 0 ? 0 : manifest[k - 1].size)) {
      // The run does not read the entry; make-patch wrote NoChange and refused any change.
      if (patch->bytes()[entryOffset(*patch, k)] == static_cast<std::uint8_t>(EntryType::NoChange)) continue;
    }
    const std::string name = entryFileName(k);
    const Bytes result = patchedAsTheRunPatches(readWholeFile(inputs.originalFolder / name), *patch, k);
    // Both files are read again from disk, so the check compares the folders themselves, not bytes
    // makePatch kept.
    if (result != readWholeFile(inputs.translatedFolder / name)) {
      refuse(TranslationProblem::VerificationFailed,
             "The patch written does not turn the original " + name +
                 " into the translated one; no patch file was written. This is a fault of patcher-cli: please "
                 "report it.");
    }
  }
}

}  // namespace

PatchSummary makePatch(const PatchMakerInputs& inputs) {
  PatchFileParts parts;
  // The texts and the README are checked first, so a bad version or README is refused before the
  // folders are read.
  parts.version = acceptedText(inputs.version, kMaxVersionTextUnits, "version text \"" + inputs.version + "\"");
  parts.changelog = changelogText(inputs.changelog);
  const Bytes readme = readmeContents(inputs.readme);
  parts.readme = readme;

  checkShape(inputs.originalFolder, "original", true);
  checkShape(inputs.translatedFolder, "translated", false);
  const GameFileTable manifest = readManifest(inputs.originalFolder);
  // The returned sizes are not kept; the call is made for its refusals.
  checkSizes(inputs, manifest);

  PatchSummary summary;
  for (std::size_t k = 0; k < kEntryCount; ++k) {
    const std::string name = entryFileName(k);
    const Bytes original = readWholeFile(inputs.originalFolder / name);
    const Bytes translated = readWholeFile(inputs.translatedFolder / name);
    // Equal files count as unchanged and leave their entry empty, which the layout writes as
    // NoChange.
    if (original == translated) {
      ++summary.unchangedFiles;
      continue;  // an empty entry is written as NoChange
    }
    // A never-patched file whose size matched in checkSizes but whose content differs is refused
    // here.
    if (const auto why = whyNeverPatched(k, k == 0 ? 0 : manifest[k - 1].size)) untouchedChanged(k, *why);
    EncodedEntry entry = encodeEntry(original, translated);
    (entry.type == EntryType::WholeFile ? summary.wholeFileEntries : summary.chunkedEntries) += 1;
    parts.entries[k] = std::move(entry.bytes);
  }

  Bytes patchBytes;
  try {
    patchBytes = layOutPatchFile(parts);
  } catch (const std::length_error& error) {
    // layOutPatchFile signals an oversized result with std::length_error, which is refused as
    // FileTooLarge.
    refuse(TranslationProblem::FileTooLarge, std::string("The patch cannot be made: ") + error.what() + ".");
  }
  // Clearing parts frees the entry buffers before the file is written and read back.
  parts = {};  // the entries are in the file's bytes now

  PendingPatchFile pending(inputs.output);
  pending.write(patchBytes);
  summary.patchBytes = patchBytes.size();
  // The bytes are dropped before verification, which reads the written file again.
  patchBytes = {};
  verifyPatch(inputs, pending.path(), manifest);
  // The output name appears only after verification passes, so a refusal before this leaves any
  // existing output as it was.
  pending.takeOutputName();
  return summary;
}

}  // namespace quill
