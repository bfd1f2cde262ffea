/*
 * Turns each refusal fact of make-patch into the sentence the user reads and into the
 * TranslationProblem thrown with it; `refuse` in patch_maker.cpp calls both for the same fact.
 * patchMakerText builds its sentence from whichever fields of the fact that refusal fills: path,
 * name, sizes, limit, detail, name list, folder role, option or text kind. Small helpers quote
 * paths, shorten long name lists and name roles, so every message words them the same way.
 * translationProblemOf folds the many refusals into fewer problem kinds.
 */
#include "translator/patch_maker_words.h"

#include "patch/patch_entry.h"
#include "patch/patch_writer.h"
#include "platform/path_text.h"
#include "run/disc/disc_layout.h"

namespace quill {
namespace {

// At most five names are spelled out in a list; the rest are only counted.
constexpr std::size_t kNamesListed = 5;
// Appended only to the two refusals raised while the written patch is checked. That check runs
// before the pending file is renamed to the output, so "no patch file was written" still holds.
constexpr const char* kFaultOfOurs = "; no patch file was written. This is a fault of patcher-cli: please report it.";

std::string quoted(const std::filesystem::path& path) { return "'" + platform::pathText(path) + "'"; }

// "0001.bin, 0002.bin, ... and 3 more": the first few names of a list.
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  // Worked example: seven names give the first five joined by ", " and then " and 2 more". Exactly
  // five names give no tail at all.
  for (std::size_t i = 0; i < names.size() && i < kNamesListed; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamesListed) text += " and " + std::to_string(names.size() - kNamesListed) + " more";
  return text;
}

// Any role other than Original reads as "translated".
const char* folderName(FolderRole folder) { return folder == FolderRole::Original ? "original" : "translated"; }

// Any option other than Readme reads as --changelog.
const char* optionName(OptionFile option) { return option == OptionFile::Readme ? "--readme" : "--changelog"; }

// "version text "1.0"" or "changelog 'notes.txt'".
std::string textName(const PatchMakerFact& fact) {
  // The version has no path, so make-patch passes the version itself in `name`, and it is shown in
  // double quotes. The changelog is named by its path instead.
  return fact.text == PatchText::Version ? "version text \"" + fact.name + "\"" : "changelog " + quoted(fact.path);
}

// Counted in UTF-16 units, the same limits acceptedText enforced, so the message states the very
// room that was exceeded.
std::size_t textRoom(PatchText text) { return text == PatchText::Version ? kMaxVersionTextUnits : kMaxChangelogTextUnits; }

// Only words the reason; the choice of reason is made by whyNeverPatched in patch_maker.cpp. For
// CopiedUnchanged, `fact.size` holds the file's size on the original disc.
std::string whyNeverPatched(const PatchMakerFact& fact) {
  switch (fact.neverPatched) {
    case NeverPatched::StaysInPlace:
      return "a patch run never touches game files 0 and " + std::to_string(kFirstStayingFile) + " to " +
             std::to_string(kLastStayingFile);
    case NeverPatched::EmptyOnDisc:
      return "it is empty on the original disc, and a patch run copies empty files unchanged";
    case NeverPatched::CopiedUnchanged:
      return "it is " + std::to_string(fact.size) + " bytes long on the original disc, and a patch run copies files above " +
             std::to_string(kMaxPatchedFileSize) + " bytes unchanged";
  }
  // Reached only for a value outside NeverPatched's cases.
  return "";
}

std::string inputName(const PatchMakerFact& fact) {
  switch (fact.input) {
    case InputRole::Readme: return "the README given with --readme";
    case InputRole::Changelog: return "the changelog given with --changelog";
    case InputRole::OriginalFile: return "the original " + fact.name;
    case InputRole::TranslatedFile: return "the translated " + fact.name;
    case InputRole::OriginalManifest: return "the original folder's manifest";
  }
  // Reached only for a value outside InputRole's cases.
  return "";
}

}  // namespace

std::string patchMakerText(const PatchMakerFact& fact) {
  // Built once for every case. Refusals that carry no path simply never use these strings.
  const std::string path = quoted(fact.path);
  const std::string output = "-o " + path;
  // Reads "The original folder" or "The translated folder".
  const std::string folder = "The " + std::string(folderName(fact.folder)) + " folder";
  switch (fact.refusal) {
    case PatchMakerRefusal::Cancelled: return "Cancelled. No patch file was written.";
    // `detail` is the text of the conversion error from utf8ToUtf16.
    case PatchMakerRefusal::TextNotUtf8: return "The " + textName(fact) + " cannot be used: " + fact.detail + ".";
    case PatchMakerRefusal::TextTooLong:
      return "The " + textName(fact) + " is " + std::to_string(fact.size) + " characters long; the patch file has room for " +
             std::to_string(textRoom(fact.text)) + ".";
    case PatchMakerRefusal::TextHoldsZero:
      return "The " + textName(fact) + " holds a zero character, which would end it early.";
    case PatchMakerRefusal::OptionCannotOpen:
      return std::string(optionName(fact.option)) + ": cannot open " + path + ": " + fact.detail + ".";
    case PatchMakerRefusal::ChangelogTooLong:
      // Judged on the file's byte length before reading, yet the message states the room in
      // characters, since that is the limit the user can act on.
      return "--changelog: " + path + " is " + std::to_string(fact.size) + " bytes long; the patch file has room for " +
             std::to_string(kMaxChangelogTextUnits) + " characters.";
    case PatchMakerRefusal::ReadmeEmpty:
      return "--readme: " + path + " is empty; the patch puts it on the disc as " + kReadmeFileName + ".";
    case PatchMakerRefusal::ReadmeTooLarge:
      // `limit` is the smaller of the disc's README room and the largest unpacked block, as
      // readmeContents computed it.
      return "--readme: " + path + " is " + std::to_string(fact.size) + " bytes long; the disc has room for " +
             std::to_string(fact.limit) + " bytes of it after the game's data.";
    case PatchMakerRefusal::NotAFolder: return folder + " " + path + " is not a folder.";
    case PatchMakerRefusal::EntryNotAFile:
      return folder + "'s " + fact.name + " (" + path + ") is " + fact.detail + ", not a file. Put the file itself there.";
    case PatchMakerRefusal::FolderLacks:
      // The range is built from gameFileName and kGameFileCount, so it follows those names and
      // that count.
      return folder + " " + path + " lacks " + listed(fact.names) + ". Both folders must hold " + kExecutableFileName +
             " and " + gameFileName(0) + " to " + gameFileName(kGameFileCount - 1) + ", as extract writes them.";
    case PatchMakerRefusal::FolderHoldsOthers:
      return folder + " " + path + " holds what is not a game file: " + listed(fact.names) + ". Move it out of the folder.";
    case PatchMakerRefusal::UntouchedFileChanged:
      return "The translated " + fact.name + " differs from the original, but " + whyNeverPatched(fact) +
             ". Keep it as it is in the original folder.";
    case PatchMakerRefusal::OriginalSizeDiffers:
      return "The original " + fact.name + " is " + std::to_string(fact.size) + " bytes long, but the game's " +
             (fact.name == kExecutableFileName ? "executable is " : "file table lists ") + std::to_string(fact.limit) +
             ": the original folder is not as extract wrote it. Extract the original files again.";
    case PatchMakerRefusal::ExecutableSizeChanged:
      return "The translated " + std::string(kExecutableFileName) + " is " + std::to_string(fact.size) +
             " bytes long; it must keep the executable's " + std::to_string(kExecutableSize) + " bytes.";
    case PatchMakerRefusal::TranslatedFileTooLarge:
      return "The translated " + fact.name + " is " + std::to_string(fact.size) +
             " bytes long; a patch can make a file at most " + std::to_string(kMaxNewFileSize) + " bytes long.";
    // `detail` is already a whole sentence, taken from the RunError that placeGameFiles threw; the
    // hint follows after a space.
    case PatchMakerRefusal::FilesDoNotFit: return fact.detail + " Make the translated files smaller.";
    case PatchMakerRefusal::OutputNamesFolder:
      return output + " names a folder; give the name of the patch file to write.";
    case PatchMakerRefusal::OutputFolderMissing:
      return output + ": the folder " + quoted(fact.other) + " does not exist. Create it, or give another name.";
    case PatchMakerRefusal::OutputInInputFolder:
      return output + " lies in the " + folderName(fact.folder) + " folder " + quoted(fact.other) +
             ", one of the inputs. Write the patch somewhere else.";
    case PatchMakerRefusal::OutputIsInput:
      // inputName says which input the output would overwrite. `other` is that input's path.
      return output + " is " + inputName(fact) + " " + quoted(fact.other) +
             ", one of the inputs: writing the patch would replace it. Write the patch somewhere else.";
    case PatchMakerRefusal::OutputNotAFile: return output + " is " + fact.detail + ", not a file.";
    case PatchMakerRefusal::OutputExists: return output + " exists. Use --force to replace it, or give another name.";
    case PatchMakerRefusal::NotTheReleaseExecutable:
      return "The original " + std::string(kExecutableFileName) + " (" + path +
             ") is not the release's executable: its checksum differs. Extract the original files from the release "
             "the patch is for.";
    case PatchMakerRefusal::ManifestDescribesNoRelease:
      return "The original folder's manifest " + path + " describes no release: " + fact.detail +
             ". Extract the original files again with patcher-cli extract.";
    case PatchMakerRefusal::EntryCannotBeApplied:
      // The patch was built and flushed but failed when applied back to the originals, so the
      // message blames the program rather than the user.
      return "The patch written for " + fact.name + " cannot be applied (" + fact.detail + ")" + kFaultOfOurs;
    case PatchMakerRefusal::PatchGivesOtherFile:
      return "The patch written does not turn the original " + fact.name + " into the translated one" + kFaultOfOurs;
    case PatchMakerRefusal::PatchTooLarge: return "The patch cannot be made: " + fact.detail + ".";
  }
  // Reached only for a value outside PatchMakerRefusal's cases.
  return "";
}

// Several refusals share one problem kind, so a caller can react to the kind without looking at
// every refusal.
TranslationProblem translationProblemOf(const PatchMakerFact& fact) {
  switch (fact.refusal) {
    case PatchMakerRefusal::Cancelled: return TranslationProblem::Cancelled;
    case PatchMakerRefusal::TextNotUtf8:
    case PatchMakerRefusal::TextTooLong:
    case PatchMakerRefusal::TextHoldsZero:
    case PatchMakerRefusal::ChangelogTooLong: return TranslationProblem::TextNotAccepted;
    case PatchMakerRefusal::OptionCannotOpen:
      // The same open failure is filed as a missing README or a missing changelog, depending on
      // which option named the file.
      return fact.option == OptionFile::Readme ? TranslationProblem::ReadmeMissing : TranslationProblem::ChangelogMissing;
    case PatchMakerRefusal::ReadmeEmpty: return TranslationProblem::ReadmeMissing;
    case PatchMakerRefusal::ReadmeTooLarge:
    case PatchMakerRefusal::TranslatedFileTooLarge:
    // The README, a translated file and the patch as a whole that are too large all share
    // FileTooLarge.
    case PatchMakerRefusal::PatchTooLarge: return TranslationProblem::FileTooLarge;
    case PatchMakerRefusal::NotAFolder:
    case PatchMakerRefusal::EntryNotAFile:
    case PatchMakerRefusal::FolderLacks:
    case PatchMakerRefusal::FolderHoldsOthers: return TranslationProblem::FolderShape;
    case PatchMakerRefusal::UntouchedFileChanged: return TranslationProblem::UntouchedFileChanged;
    case PatchMakerRefusal::OriginalSizeDiffers:
    // An original file whose size does not match the table, and a table that describes no release,
    // both mean the manifest cannot be used.
    case PatchMakerRefusal::ManifestDescribesNoRelease: return TranslationProblem::ManifestDamaged;
    case PatchMakerRefusal::ExecutableSizeChanged: return TranslationProblem::ExecutableSize;
    case PatchMakerRefusal::FilesDoNotFit: return TranslationProblem::DoesNotFit;
    case PatchMakerRefusal::OutputNamesFolder:
    case PatchMakerRefusal::OutputFolderMissing:
    case PatchMakerRefusal::OutputInInputFolder:
    case PatchMakerRefusal::OutputIsInput:
    case PatchMakerRefusal::OutputNotAFile:
    case PatchMakerRefusal::OutputExists: return TranslationProblem::OutputRefused;
    case PatchMakerRefusal::NotTheReleaseExecutable: return TranslationProblem::NotTheRelease;
    case PatchMakerRefusal::EntryCannotBeApplied:
    case PatchMakerRefusal::PatchGivesOtherFile: return TranslationProblem::VerificationFailed;
  }
  // A value outside the cases above is filed as a verification failure.
  return TranslationProblem::VerificationFailed;
}

}  // namespace quill
