#include "translator/patch_maker.h"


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
#include "platform/folders.h"
#include "image/sector_checksum.h"
#include "image/sector_layout.h"
#include "run/bounded_unpacking.h"
#include "run/disc_layout.h"
#include "run/file_table_verdict.h"
#include "run/game_file_placement.h"
#include "run/pending_file.h"
#include "run/run_error.h"
#include "translator/translation_folder.h"
#include "platform/path_text.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kNamesListed = 5;

[[noreturn]] void refuse(TranslationProblem problem, const std::string& message) {
  throw TranslationError(problem, message);
}

void stopIfCancelled(const platform::CancelToken* cancel) {
  if (cancel && cancel->requested()) refuse(TranslationProblem::Cancelled, "Cancelled. No patch file was written.");
}

// The file that entry k changes: the executable, or game file k - 1.
std::string entryFileName(std::size_t entryIndex) {
  return entryIndex == 0 ? kExecutableFileName : gameFileName(entryIndex - 1);
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kNamesListed; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamesListed) text += " and " + std::to_string(names.size() - kNamesListed) + " more";
  return text;
}

std::u16string acceptedText(const std::string& utf8, std::size_t maxUnits, const std::string& what) {
  std::u16string text;
  try {
    text = utf8ToUtf16(utf8);
  } catch (const std::invalid_argument& error) {
    refuse(TranslationProblem::TextNotAccepted, "The " + what + " cannot be used: " + error.what() + ".");
  }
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

// The file an option names, opened without waiting and judged by what was opened: a missing
// file, a FIFO or a device is refused with the option's name.
platform::File openOptionFile(const fs::path& path, const std::string& option, TranslationProblem problem) {
  auto file = platform::File::tryOpen(path, platform::OpenMode::ReadOnly);
  if (!file) {
    refuse(problem, option + ": cannot open '" + platform::pathText(path) + "': " + file.error().reason() + ".");
  }
  return std::move(*file);
}

Bytes readOpenFile(platform::File& file, std::uint64_t length) {
  Bytes bytes(static_cast<std::size_t>(length));
  if (file.read(bytes) != bytes.size()) throw platform::FileError("read", file.path(), "the file shrank while it was read");
  return bytes;
}

// The longest changelog file that can fit the field: a UTF-8 byte order mark, three bytes for
// each UTF-16 unit (a character of four bytes takes two units), and line ends after the text,
// which are dropped.
constexpr std::uint64_t kMaxUtf8BytesPerUnit = 3;
constexpr std::uint64_t kTrailingLineEndBytes = 64;
constexpr std::uint64_t kMaxChangelogFileBytes =
    kUtf8ByteOrderMark.size() + kMaxChangelogTextUnits * kMaxUtf8BytesPerUnit + kTrailingLineEndBytes;

std::u16string changelogText(const std::optional<fs::path>& path) {
  if (!path) return {};
  platform::File file = openOptionFile(*path, "--changelog", TranslationProblem::ChangelogMissing);
  const std::uint64_t length = file.length();
  if (length > kMaxChangelogFileBytes) {
    refuse(TranslationProblem::TextNotAccepted, "--changelog: '" + platform::pathText(*path) + "' is " +
                                                    std::to_string(length) + " bytes long; the patch file has room for " +
                                                    std::to_string(kMaxChangelogTextUnits) + " characters.");
  }
  const Bytes bytes = readOpenFile(file, length);
  std::string text(bytes.begin(), bytes.end());
  if (text.starts_with(kUtf8ByteOrderMark)) text.erase(0, kUtf8ByteOrderMark.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return acceptedText(text, kMaxChangelogTextUnits, "changelog '" + platform::pathText(*path) + "'");
}

// The README the run writes after the game's data: no longer than the room there (and than a
// block may hold), and not empty. Measured before a byte of it is read.
Bytes readmeContents(const fs::path& path) {
  platform::File file = openOptionFile(path, "--readme", TranslationProblem::ReadmeMissing);
  const std::uint64_t length = file.length();
  const std::uint64_t room = std::min<std::uint64_t>(readmeRoom(), static_cast<std::uint64_t>(kMaxUnpackedLength));
  if (length == 0) {
    refuse(TranslationProblem::ReadmeMissing,
           "--readme: '" + platform::pathText(path) + "' is empty; the patch puts it on the disc as README.PDF.");
  }
  if (length > room) {
    refuse(TranslationProblem::FileTooLarge, "--readme: '" + platform::pathText(path) + "' is " + std::to_string(length) +
                                                 " bytes long; the disc has room for " + std::to_string(room) +
                                                 " bytes of it after the game's data.");
  }
  return readOpenFile(file, length);
}

// The folder holds exactly BOOTPRG.EXE, the 1144 game files and (where allowed or required) the
// manifest, each a regular file.
void checkShape(const fs::path& folder, const std::string& role, bool manifestRequired) {
  if (platform::pathKind(folder) != platform::PathKind::Folder) {
    refuse(TranslationProblem::FolderShape, "The " + role + " folder '" + platform::pathText(folder) + "' is not a folder.");
  }
  std::set<std::string> expected;
  for (const std::string& name : translationFileNames()) expected.insert(name);
  std::set<std::string> found;
  std::vector<std::string> strangers;
  for (const fs::path& entry : platform::folderEntries(folder)) {
    const std::string name = platform::pathText(entry.filename());
    if (!expected.contains(name) && name != kManifestFileName) {
      strangers.push_back(name);
      continue;
    }
    // Judged by what the entry leads to, without opening it: a FIFO or device cannot make anything
    // wait, and a link to a file of the translator's is read like the file.
    const fs::file_type type = platform::entryType(entry);
    if (type != fs::file_type::regular) {
      const std::string what = type == fs::file_type::not_found ? std::string("a symbolic link that leads nowhere")
                                                                : entryKindName(type);
      refuse(TranslationProblem::FolderShape, "The " + role + " folder's " + name + " ('" +
                                                  platform::pathText(entry) + "') is " + what +
                                                  ", not a file. Put the file itself there.");
    }
    found.insert(name);
  }
  std::vector<std::string> missing;
  for (const std::string& name : translationFileNames()) {
    if (!found.contains(name)) missing.push_back(name);
  }
  if (manifestRequired && !found.contains(kManifestFileName)) missing.push_back(kManifestFileName);
  if (!missing.empty()) {
    refuse(TranslationProblem::FolderShape, "The " + role + " folder '" + platform::pathText(folder) + "' lacks " +
                                                listed(missing) + ". Both folders must hold " +
                                                kExecutableFileName + " and 0000.bin to " +
                                                gameFileName(kGameFileCount - 1) + ", as extract writes them.");
  }
  if (!strangers.empty()) {
    std::sort(strangers.begin(), strangers.end());
    refuse(TranslationProblem::FolderShape, "The " + role + " folder '" + platform::pathText(folder) +
                                                "' holds what is not a game file: " + listed(strangers) +
                                                ". Move it out of the folder.");
  }
}

// Why a patch run never applies entry k to the original file, or nothing when it does.
std::optional<std::string> whyNeverPatched(std::size_t entryIndex, std::int32_t originalSize) {
  if (entryIndex == 0) return std::nullopt;
  const std::size_t gameFile = entryIndex - 1;
  if (!isMovedGameFile(gameFile)) {
    return "a patch run never touches game files 0 and " + std::to_string(kFirstStayingFile) + " to " +
           std::to_string(kLastStayingFile);
  }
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
    sizes.original[k] = platform::fileLength(inputs.originalFolder / name);
    sizes.translated[k] = platform::fileLength(inputs.translatedFolder / name);
    const std::uint64_t listedSize = k == 0 ? kExecutableSize : static_cast<std::uint64_t>(manifest[k - 1].size);
    if (sizes.original[k] != listedSize) {
      refuse(TranslationProblem::ManifestDamaged,
             "The original " + name + " is " + std::to_string(sizes.original[k]) + " bytes long, but the game's " +
                 (k == 0 ? "executable is " : "file table lists ") + std::to_string(listedSize) +
                 ": the original folder is not as extract wrote it. Extract the original files again.");
    }
  }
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
    if (why && sizes.translated[k] != sizes.original[k]) untouchedChanged(k, *why);
  }
  GameFileLengths newLengths{};
  for (std::size_t i = 0; i < kGameFileCount; ++i) newLengths[i] = sizes.translated[patchEntryForGameFile(i)];
  try {
    placeGameFiles(manifest, newLengths);
  } catch (const RunError& error) {
    refuse(TranslationProblem::DoesNotFit, std::string(error.what()) + " Make the translated files smaller.");
  }
  return sizes;
}

// The hidden names a patch for `output` is written under, beside it, before it takes its name.
std::string pendingPrefix(const fs::path& output) { return "." + platform::pathText(output.filename()) + ".partial-"; }

// The output as the user named it, judged by the entry itself (a link is replaced, never
// written through): refused when it is one of the inputs, lies in one of the folders, or exists
// without leave to replace it.
void checkOutput(const PatchMakerInputs& inputs) {
  const fs::path& output = inputs.output;
  const std::string shown = "-o '" + platform::pathText(output) + "'";
  if (!output.has_filename() || output.filename() == "." || output.filename() == "..") {
    refuse(TranslationProblem::OutputRefused, shown + " names a folder; give the name of the patch file to write.");
  }
  const fs::path folder = PendingFile::folderOf(output);
  if (platform::pathKind(folder) != platform::PathKind::Folder) {
    refuse(TranslationProblem::OutputRefused,
           shown + ": the folder '" + platform::pathText(folder) + "' does not exist. Create it, or give another name.");
  }
  for (const auto& [inputFolder, role] : {std::pair{&inputs.originalFolder, "original"}, {&inputs.translatedFolder, "translated"}}) {
    if (platform::sameFile(folder, *inputFolder)) {
      refuse(TranslationProblem::OutputRefused, shown + " lies in the " + std::string(role) + " folder '" +
                                                    platform::pathText(*inputFolder) +
                                                    "', one of the inputs. Write the patch somewhere else.");
    }
  }
  const fs::file_type type = platform::entryType(output, platform::Links::DoNotFollow);
  if (type == fs::file_type::not_found) return;
  const auto sameAs = [&](const fs::path& input, const std::string& what) {
    if (platform::sameFile(output, input)) {
      refuse(TranslationProblem::OutputRefused, shown + " is " + what + " '" + platform::pathText(input) +
                                                    "', one of the inputs: writing the patch would replace it. "
                                                    "Write the patch somewhere else.");
    }
  };
  sameAs(inputs.readme, "the README given with --readme");
  if (inputs.changelog) sameAs(*inputs.changelog, "the changelog given with --changelog");
  for (const std::string& name : translationFileNames()) {
    sameAs(inputs.originalFolder / name, "the original " + name);
    sameAs(inputs.translatedFolder / name, "the translated " + name);
  }
  sameAs(inputs.originalFolder / kManifestFileName, "the original folder's manifest");
  if (type != fs::file_type::regular && type != fs::file_type::symlink) {
    refuse(TranslationProblem::OutputRefused, shown + " is " + entryKindName(type) + ", not a file.");
  }
  if (inputs.existingOutput == ExistingFiles::Refuse) {
    refuse(TranslationProblem::OutputRefused,
           shown + " exists. Use --force to replace it, or give another name.");
  }
}

// The original folder holds the release's executable: the patch is for that release alone, and
// a patch made from other files would be refused by every run, or worse, not apply as made.
void checkReleaseExecutable(const fs::path& originalFolder) {
  const fs::path path = originalFolder / kExecutableFileName;
  if (sectorChecksum(readWholeFile(path, kExecutableSize)) != kExecutableChecksum) {
    refuse(TranslationProblem::NotTheRelease,
           "The original " + std::string(kExecutableFileName) + " ('" + platform::pathText(path) +
               "') is not the release's executable: its checksum differs. Extract the original files from the "
               "release the patch is for.");
  }
}

// The manifest's table as a release could hold it: no negative sizes, every file inside the sectors
// a header can address.
void checkManifestTable(const fs::path& originalFolder, const GameFileTable& manifest) {
  const FileTableVerdict verdict =
      judgeFileTable(manifest, std::uint64_t{kMaxSectorNumber} + 1, FileTableOrigin::Release);
  if (verdict.damaged()) {
    refuse(TranslationProblem::ManifestDamaged,
           "The original folder's manifest '" + platform::pathText(originalFolder / kManifestFileName) +
               "' describes no release: " + verdict.faults.front().text +
               ". Extract the original files again with patcher-cli extract.");
  }
}

// The run's view of entry k applied to the original file: the executable keeps its length.
Bytes patchedAsTheRunPatches(const Bytes& original, const PatchData& patch, std::size_t entryIndex) {
  std::optional<Bytes> patched;
  try {
    patched = applyPatchEntry(original, patch, entryIndex);
  } catch (const PatchDamagedError& error) {
    refuse(TranslationProblem::VerificationFailed,
           "The patch written for " + entryFileName(entryIndex) + " cannot be applied (" + error.what() +
               "); no patch file was written. This is a fault of patcher-cli: please report it.");
  }
  Bytes result = patched ? std::move(*patched) : original;
  if (entryIndex == 0) result.resize(kExecutableSize, 0);
  return result;
}

void verifyPatch(const PatchMakerInputs& inputs, const fs::path& written, const GameFileTable& manifest,
                 const FolderSizes& sizes) {
  const platform::OpenResult<PatchData> patch = loadPatchData(written);
  if (!patch) throw patch.error();
  for (std::size_t k = 0; k < kEntryCount; ++k) {
    stopIfCancelled(inputs.cancel);
    if (whyNeverPatched(k, k == 0 ? 0 : manifest[k - 1].size)) {
      // The run does not read the entry; make-patch wrote NoChange and refused any change.
      if (patch->bytes()[entryOffset(*patch, k)] == static_cast<std::uint8_t>(EntryType::NoChange)) continue;
    }
    const std::string name = entryFileName(k);
    const Bytes result = patchedAsTheRunPatches(readWholeFile(inputs.originalFolder / name, sizes.original[k]), *patch, k);
    if (result != readWholeFile(inputs.translatedFolder / name, sizes.translated[k])) {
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
  parts.version = acceptedText(inputs.version, kMaxVersionTextUnits, "version text \"" + inputs.version + "\"");
  parts.changelog = changelogText(inputs.changelog);
  const Bytes readme = readmeContents(inputs.readme);
  parts.readme = readme;

  checkShape(inputs.originalFolder, "original", true);
  checkShape(inputs.translatedFolder, "translated", false);
  checkOutput(inputs);
  const GameFileTable manifest = readManifest(inputs.originalFolder);
  checkManifestTable(inputs.originalFolder, manifest);
  const FolderSizes sizes = checkSizes(inputs, manifest);
  checkReleaseExecutable(inputs.originalFolder);

  PatchSummary summary;
  for (std::size_t k = 0; k < kEntryCount; ++k) {
    stopIfCancelled(inputs.cancel);
    const std::string name = entryFileName(k);
    const Bytes original = readWholeFile(inputs.originalFolder / name, sizes.original[k]);
    const Bytes translated = readWholeFile(inputs.translatedFolder / name, sizes.translated[k]);
    if (original == translated) {
      ++summary.unchangedFiles;
      continue;  // an empty entry is written as NoChange
    }
    if (const auto why = whyNeverPatched(k, k == 0 ? 0 : manifest[k - 1].size)) untouchedChanged(k, *why);
    EncodedEntry entry = encodeEntry(original, translated);
    (entry.type == EntryType::WholeFile ? summary.wholeFileEntries : summary.chunkedEntries) += 1;
    parts.entries[k] = std::move(entry.bytes);
  }

  Bytes patchBytes;
  try {
    patchBytes = layOutPatchFile(parts);
  } catch (const std::length_error& error) {
    refuse(TranslationProblem::FileTooLarge, std::string("The patch cannot be made: ") + error.what() + ".");
  }
  parts = {};  // the entries are in the file's bytes now

  // Leftovers of a make-patch that was killed are removed; one still being written is locked.
  const std::string prefix = pendingPrefix(inputs.output);
  summary.passedOver = PendingFile::removeLeftovers(PendingFile::folderOf(inputs.output), prefix).passedOver;
  PendingFile pending(inputs.output, prefix);
  pending.file().write(patchBytes);
  pending.file().syncData();
  summary.patchBytes = patchBytes.size();
  patchBytes = {};
  verifyPatch(inputs, pending.path(), manifest, sizes);
  stopIfCancelled(inputs.cancel);  // the last moment at which no patch has been written
  pending.commit();
  platform::syncFolder(PendingFile::folderOf(inputs.output));
  return summary;
}

}  // namespace quill
