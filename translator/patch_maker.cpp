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
#include "run/files/bounded_unpacking.h"
#include "run/disc/disc_layout.h"
#include "run/checks/file_table_verdict.h"
#include "run/files/game_file_placement.h"
#include "run/patching/pending_file.h"
#include "run/outcome/run_error.h"
#include "translator/patch_maker_words.h"
#include "translator/translation_folder.h"
#include "platform/path_text.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Every refusal is a fact; its sentence is made in patch_maker_words.cpp.
[[noreturn]] void refuse(const PatchMakerFact& fact) {
  throw TranslationError(translationProblemOf(fact), patchMakerText(fact));
}

void stopIfCancelled(const platform::CancelToken* cancel) {
  if (cancel && cancel->requested()) refuse({.refusal = PatchMakerRefusal::Cancelled});
}

// The file that entry k changes: the executable, or game file k - 1.
std::string entryFileName(std::size_t entryIndex) {
  return entryIndex == 0 ? kExecutableFileName : gameFileName(entryIndex - 1);
}

// The version or changelog text as the patch file holds it. `fact` names the text (the version
// itself, or the changelog's path).
std::u16string acceptedText(const std::string& utf8, std::size_t maxUnits, PatchMakerFact fact) {
  std::u16string text;
  try {
    text = utf8ToUtf16(utf8);
  } catch (const std::invalid_argument& error) {
    fact.refusal = PatchMakerRefusal::TextNotUtf8;
    fact.detail = error.what();
    refuse(fact);
  }
  if (text.size() > maxUnits) {
    fact.refusal = PatchMakerRefusal::TextTooLong;
    fact.size = text.size();
    refuse(fact);
  }
  if (text.find(u'\0') != std::u16string::npos) {
    fact.refusal = PatchMakerRefusal::TextHoldsZero;
    refuse(fact);
  }
  return text;
}

// The file an option names, opened without waiting and judged by what was opened: a missing
// file, a FIFO or a device is refused with the option's name.
platform::File openOptionFile(const fs::path& path, OptionFile option) {
  auto file = platform::File::tryOpen(path, platform::OpenMode::ReadOnly);
  if (!file) {
    refuse({.refusal = PatchMakerRefusal::OptionCannotOpen, .path = path, .detail = file.error().reason(), .option = option});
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
  platform::File file = openOptionFile(*path, OptionFile::Changelog);
  const std::uint64_t length = file.length();
  if (length > kMaxChangelogFileBytes) refuse({.refusal = PatchMakerRefusal::ChangelogTooLong, .path = *path, .size = length});
  const Bytes bytes = readOpenFile(file, length);
  std::string text(bytes.begin(), bytes.end());
  if (text.starts_with(kUtf8ByteOrderMark)) text.erase(0, kUtf8ByteOrderMark.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return acceptedText(text, kMaxChangelogTextUnits, {.path = *path, .text = PatchText::Changelog});
}

// The README the run writes after the game's data: no longer than the room there (and than a
// block may hold), and not empty. Measured before a byte of it is read.
Bytes readmeContents(const fs::path& path) {
  platform::File file = openOptionFile(path, OptionFile::Readme);
  const std::uint64_t length = file.length();
  const std::uint64_t room = std::min<std::uint64_t>(readmeRoom(), static_cast<std::uint64_t>(kMaxUnpackedLength));
  if (length == 0) refuse({.refusal = PatchMakerRefusal::ReadmeEmpty, .path = path});
  if (length > room) refuse({.refusal = PatchMakerRefusal::ReadmeTooLarge, .path = path, .size = length, .limit = room});
  return readOpenFile(file, length);
}

// The folder holds exactly BOOTPRG.EXE, the 1144 game files and (where allowed or required) the
// manifest, each a regular file.
void checkShape(const fs::path& folder, FolderRole role, bool manifestRequired) {
  if (platform::pathKind(folder) != platform::PathKind::Folder) {
    refuse({.refusal = PatchMakerRefusal::NotAFolder, .path = folder, .folder = role});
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
      refuse({.refusal = PatchMakerRefusal::EntryNotAFile, .path = entry, .name = name, .detail = what, .folder = role});
    }
    found.insert(name);
  }
  std::vector<std::string> missing;
  for (const std::string& name : translationFileNames()) {
    if (!found.contains(name)) missing.push_back(name);
  }
  if (manifestRequired && !found.contains(kManifestFileName)) missing.push_back(kManifestFileName);
  if (!missing.empty()) {
    refuse({.refusal = PatchMakerRefusal::FolderLacks, .path = folder, .names = std::move(missing), .folder = role});
  }
  if (!strangers.empty()) {
    std::sort(strangers.begin(), strangers.end());
    refuse({.refusal = PatchMakerRefusal::FolderHoldsOthers, .path = folder, .names = std::move(strangers), .folder = role});
  }
}

// Why a patch run never applies entry k to the original file, or nothing when it does.
std::optional<NeverPatched> whyNeverPatched(std::size_t entryIndex, std::int32_t originalSize) {
  if (entryIndex == 0) return std::nullopt;
  const std::size_t gameFile = entryIndex - 1;
  if (!isMovedGameFile(gameFile)) return NeverPatched::StaysInPlace;
  if (originalSize == 0) return NeverPatched::EmptyOnDisc;
  if (!isPatchedGameFileSize(originalSize)) return NeverPatched::CopiedUnchanged;
  return std::nullopt;
}

[[noreturn]] void untouchedChanged(std::size_t entryIndex, NeverPatched why, std::int32_t originalSize) {
  refuse({.refusal = PatchMakerRefusal::UntouchedFileChanged,
          .name = entryFileName(entryIndex),
          .size = static_cast<std::uint64_t>(originalSize),
          .neverPatched = why});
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
      refuse({.refusal = PatchMakerRefusal::OriginalSizeDiffers, .name = name, .size = sizes.original[k], .limit = listedSize});
    }
  }
  if (sizes.translated[0] != kExecutableSize) {
    refuse({.refusal = PatchMakerRefusal::ExecutableSizeChanged, .size = sizes.translated[0]});
  }
  for (std::size_t k = 1; k < kEntryCount; ++k) {
    if (sizes.translated[k] > static_cast<std::uint64_t>(kMaxNewFileSize)) {
      refuse({.refusal = PatchMakerRefusal::TranslatedFileTooLarge, .name = entryFileName(k), .size = sizes.translated[k]});
    }
    const auto why = whyNeverPatched(k, manifest[k - 1].size);
    if (why && sizes.translated[k] != sizes.original[k]) untouchedChanged(k, *why, manifest[k - 1].size);
  }
  GameFileLengths newLengths{};
  for (std::size_t i = 0; i < kGameFileCount; ++i) newLengths[i] = sizes.translated[patchEntryForGameFile(i)];
  try {
    placeGameFiles(manifest, newLengths);
  } catch (const RunError& error) {
    refuse({.refusal = PatchMakerRefusal::FilesDoNotFit, .detail = error.what()});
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
  if (!output.has_filename() || output.filename() == "." || output.filename() == "..") {
    refuse({.refusal = PatchMakerRefusal::OutputNamesFolder, .path = output});
  }
  const fs::path folder = PendingFile::folderOf(output);
  if (platform::pathKind(folder) != platform::PathKind::Folder) {
    refuse({.refusal = PatchMakerRefusal::OutputFolderMissing, .path = output, .other = folder});
  }
  for (const auto& [inputFolder, role] :
       {std::pair{&inputs.originalFolder, FolderRole::Original}, {&inputs.translatedFolder, FolderRole::Translated}}) {
    if (platform::sameFile(folder, *inputFolder)) {
      refuse({.refusal = PatchMakerRefusal::OutputInInputFolder, .path = output, .other = *inputFolder, .folder = role});
    }
  }
  const fs::file_type type = platform::entryType(output, platform::Links::DoNotFollow);
  if (type == fs::file_type::not_found) return;
  const auto sameAs = [&](const fs::path& input, InputRole role, const std::string& name = {}) {
    if (platform::sameFile(output, input)) {
      refuse({.refusal = PatchMakerRefusal::OutputIsInput, .path = output, .other = input, .name = name, .input = role});
    }
  };
  sameAs(inputs.readme, InputRole::Readme);
  if (inputs.changelog) sameAs(*inputs.changelog, InputRole::Changelog);
  for (const std::string& name : translationFileNames()) {
    sameAs(inputs.originalFolder / name, InputRole::OriginalFile, name);
    sameAs(inputs.translatedFolder / name, InputRole::TranslatedFile, name);
  }
  sameAs(inputs.originalFolder / kManifestFileName, InputRole::OriginalManifest);
  if (type != fs::file_type::regular && type != fs::file_type::symlink) {
    refuse({.refusal = PatchMakerRefusal::OutputNotAFile, .path = output, .detail = entryKindName(type)});
  }
  if (inputs.existingOutput == ExistingFiles::Refuse) refuse({.refusal = PatchMakerRefusal::OutputExists, .path = output});
}

// The original folder holds the release's executable: the patch is for that release alone, and
// a patch made from other files would be refused by every run, or worse, not apply as made.
void checkReleaseExecutable(const fs::path& originalFolder) {
  const fs::path path = originalFolder / kExecutableFileName;
  if (sectorChecksum(readWholeFile(path, kExecutableSize)) != kExecutableChecksum) {
    refuse({.refusal = PatchMakerRefusal::NotTheReleaseExecutable, .path = path});
  }
}

// The manifest's table as a release could hold it: no negative sizes, every file inside the sectors
// a header can address.
void checkManifestTable(const fs::path& originalFolder, const GameFileTable& manifest) {
  const FileTableVerdict verdict =
      judgeFileTable(manifest, std::uint64_t{kMaxSectorNumber} + 1, FileTableOrigin::Release);
  if (verdict.damaged()) {
    refuse({.refusal = PatchMakerRefusal::ManifestDescribesNoRelease,
            .path = originalFolder / kManifestFileName,
            .detail = verdict.faults.front().text});
  }
}

// The run's view of entry k applied to the original file: the executable keeps its length.
Bytes patchedAsTheRunPatches(const Bytes& original, const PatchData& patch, std::size_t entryIndex) {
  std::optional<Bytes> patched;
  try {
    patched = applyPatchEntry(original, patch, entryIndex);
  } catch (const PatchDamagedError& error) {
    refuse({.refusal = PatchMakerRefusal::EntryCannotBeApplied, .name = entryFileName(entryIndex), .detail = error.what()});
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
      refuse({.refusal = PatchMakerRefusal::PatchGivesOtherFile, .name = name});
    }
  }
}

}  // namespace

PatchSummary makePatch(const PatchMakerInputs& inputs) {
  PatchFileParts parts;
  parts.version = acceptedText(inputs.version, kMaxVersionTextUnits, {.name = inputs.version, .text = PatchText::Version});
  parts.changelog = changelogText(inputs.changelog);
  const Bytes readme = readmeContents(inputs.readme);
  parts.readme = readme;

  checkShape(inputs.originalFolder, FolderRole::Original, true);
  checkShape(inputs.translatedFolder, FolderRole::Translated, false);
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
    const std::int32_t originalSize = k == 0 ? 0 : manifest[k - 1].size;
    if (const auto why = whyNeverPatched(k, originalSize)) untouchedChanged(k, *why, originalSize);
    EncodedEntry entry = encodeEntry(original, translated);
    (entry.type == EntryType::WholeFile ? summary.wholeFileEntries : summary.chunkedEntries) += 1;
    parts.entries[k] = std::move(entry.bytes);
  }

  Bytes patchBytes;
  try {
    patchBytes = layOutPatchFile(parts);
  } catch (const std::length_error& error) {
    refuse({.refusal = PatchMakerRefusal::PatchTooLarge, .detail = error.what()});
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
