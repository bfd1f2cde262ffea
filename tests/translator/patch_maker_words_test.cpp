/*
 * Checks the wording of make-patch's refusals. For each PatchMakerFact in the table,
 * patchMakerText must give the sentence the user reads and translationProblemOf the
 * TranslationProblem its error carries. The facts use designated initializers, so each sets only
 * the fields its sentence draws on and the rest stay value-initialized. One test walks the whole
 * table, so any change of wording in the code fails here until the table changes with it.
 */
#include "translator/patch_maker_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill {
namespace {

// Every refusal of make-patch: the fact its check gives, the sentence the user reads and the
// problem the error carries. Sizes and file numbers the layout fixes appear in the sentences
// with the layout's values.
struct Refusal {
  // The fact as a check reports it: which refusal, plus the names, paths, sizes and roles it
  // concerns.
  PatchMakerFact fact;
  // The full sentence expected, compared whole, punctuation included.
  std::string text;
  // The problem translationProblemOf must give; several refusals share one, e.g. every refusal of
  // the output name gives OutputRefused.
  TranslationProblem problem;
};

// One entry per wording tested, so a refusal whose sentence depends on a role appears more than
// once. UntouchedFileChanged appears once per NeverPatched value, and OutputIsInput once per
// InputRole shown. The two OriginalSizeDiffers entries differ only in name and limit, and
// BOOTPRG.EXE gets the executable's wording while 0003.bin gets the file table's.
std::vector<Refusal> refusals() {
  using R = PatchMakerRefusal;
  using P = TranslationProblem;
  // Seven names, so the folder-lacks sentence shows its cut: the first five listed, then "and 2
  // more".
  const std::vector<std::string> names = {"0001.bin", "0002.bin", "0003.bin", "0004.bin", "0005.bin", "0006.bin", "0007.bin"};
  // Sizes checked against a room show both figures: a version of 8 characters against room for 7,
  // a changelog of 10240 against 10239, and a file of 2147483648 bytes, 2^31, against at most
  // 2147483647. ChangelogTooLong states the size in bytes but the room in characters. For
  // FilesDoNotFit and PatchTooLarge the detail passes through as given, with only the advice or
  // the opening added.
  return {
      {{.refusal = R::Cancelled}, "Cancelled. No patch file was written.", P::Cancelled},
      {{.refusal = R::TextNotUtf8, .name = "1.0", .detail = "byte 2 is not UTF-8", .text = PatchText::Version},
       "The version text \"1.0\" cannot be used: byte 2 is not UTF-8.", P::TextNotAccepted},
      {{.refusal = R::TextTooLong, .path = "notes.txt", .size = 10240, .text = PatchText::Changelog},
       "The changelog 'notes.txt' is 10240 characters long; the patch file has room for 10239.", P::TextNotAccepted},
      {{.refusal = R::TextTooLong, .name = "1.0-beta", .size = 8, .text = PatchText::Version},
       "The version text \"1.0-beta\" is 8 characters long; the patch file has room for 7.", P::TextNotAccepted},
      {{.refusal = R::TextHoldsZero, .path = "notes.txt", .text = PatchText::Changelog},
       "The changelog 'notes.txt' holds a zero character, which would end it early.", P::TextNotAccepted},
      {{.refusal = R::OptionCannotOpen, .path = "r.pdf", .detail = "No such file or directory", .option = OptionFile::Readme},
       "--readme: cannot open 'r.pdf': No such file or directory.", P::ReadmeMissing},
      {{.refusal = R::OptionCannotOpen, .path = "c.txt", .detail = "Permission denied", .option = OptionFile::Changelog},
       "--changelog: cannot open 'c.txt': Permission denied.", P::ChangelogMissing},
      {{.refusal = R::ChangelogTooLong, .path = "c.txt", .size = 40000},
       "--changelog: 'c.txt' is 40000 bytes long; the patch file has room for 10239 characters.", P::TextNotAccepted},
      {{.refusal = R::ReadmeEmpty, .path = "r.pdf"},
       "--readme: 'r.pdf' is empty; the patch puts it on the disc as README.PDF.", P::ReadmeMissing},
      {{.refusal = R::ReadmeTooLarge, .path = "r.pdf", .size = 400000000, .limit = 351795200},
       "--readme: 'r.pdf' is 400000000 bytes long; the disc has room for 351795200 bytes of it after the game's data.",
       P::FileTooLarge},
      {{.refusal = R::NotAFolder, .path = "orig", .folder = FolderRole::Original},
       "The original folder 'orig' is not a folder.", P::FolderShape},
      {{.refusal = R::EntryNotAFile, .path = "tr/0012.bin", .name = "0012.bin", .detail = "a FIFO", .folder = FolderRole::Translated},
       "The translated folder's 0012.bin ('tr/0012.bin') is a FIFO, not a file. Put the file itself there.", P::FolderShape},
      {{.refusal = R::FolderLacks, .path = "tr", .names = names, .folder = FolderRole::Translated},
       "The translated folder 'tr' lacks 0001.bin, 0002.bin, 0003.bin, 0004.bin, 0005.bin and 2 more. Both folders "
       "must hold BOOTPRG.EXE and 0000.bin to 1143.bin, as extract writes them.",
       P::FolderShape},
      {{.refusal = R::FolderHoldsOthers, .path = "orig", .names = {"notes.txt"}, .folder = FolderRole::Original},
       "The original folder 'orig' holds what is not a game file: notes.txt. Move it out of the folder.", P::FolderShape},
      {{.refusal = R::UntouchedFileChanged, .name = "0150.bin", .neverPatched = NeverPatched::StaysInPlace},
       "The translated 0150.bin differs from the original, but a patch run never touches game files 0 and 142 to 160. "
       "Keep it as it is in the original folder.",
       P::UntouchedFileChanged},
      {{.refusal = R::UntouchedFileChanged, .name = "0007.bin", .neverPatched = NeverPatched::EmptyOnDisc},
       "The translated 0007.bin differs from the original, but it is empty on the original disc, and a patch run "
       "copies empty files unchanged. Keep it as it is in the original folder.",
       P::UntouchedFileChanged},
      {{.refusal = R::UntouchedFileChanged, .name = "0300.bin", .size = 3000000, .neverPatched = NeverPatched::CopiedUnchanged},
       "The translated 0300.bin differs from the original, but it is 3000000 bytes long on the original disc, and a "
       "patch run copies files above 2975744 bytes unchanged. Keep it as it is in the original folder.",
       P::UntouchedFileChanged},
      {{.refusal = R::OriginalSizeDiffers, .name = "BOOTPRG.EXE", .size = 5, .limit = 1816576},
       "The original BOOTPRG.EXE is 5 bytes long, but the game's executable is 1816576: the original folder is not as "
       "extract wrote it. Extract the original files again.",
       P::ManifestDamaged},
      {{.refusal = R::OriginalSizeDiffers, .name = "0003.bin", .size = 5, .limit = 6},
       "The original 0003.bin is 5 bytes long, but the game's file table lists 6: the original folder is not as "
       "extract wrote it. Extract the original files again.",
       P::ManifestDamaged},
      {{.refusal = R::ExecutableSizeChanged, .size = 12},
       "The translated BOOTPRG.EXE is 12 bytes long; it must keep the executable's 1816576 bytes.", P::ExecutableSize},
      {{.refusal = R::TranslatedFileTooLarge, .name = "0003.bin", .size = 2147483648},
       "The translated 0003.bin is 2147483648 bytes long; a patch can make a file at most 2147483647 bytes long.",
       P::FileTooLarge},
      {{.refusal = R::FilesDoNotFit, .detail = "file 161 would end at sector 278075, past sector 278074."},
       "file 161 would end at sector 278075, past sector 278074. Make the translated files smaller.", P::DoesNotFit},
      {{.refusal = R::OutputNamesFolder, .path = ".."},
       "-o '..' names a folder; give the name of the patch file to write.", P::OutputRefused},
      {{.refusal = R::OutputFolderMissing, .path = "no/p.qpf", .other = "no"},
       "-o 'no/p.qpf': the folder 'no' does not exist. Create it, or give another name.", P::OutputRefused},
      {{.refusal = R::OutputInInputFolder, .path = "tr/p.qpf", .other = "tr", .folder = FolderRole::Translated},
       "-o 'tr/p.qpf' lies in the translated folder 'tr', one of the inputs. Write the patch somewhere else.",
       P::OutputRefused},
      {{.refusal = R::OutputIsInput, .path = "p.qpf", .other = "r.pdf", .input = InputRole::Readme},
       "-o 'p.qpf' is the README given with --readme 'r.pdf', one of the inputs: writing the patch would replace it. "
       "Write the patch somewhere else.",
       P::OutputRefused},
      {{.refusal = R::OutputIsInput, .path = "p.qpf", .other = "orig/0001.bin", .name = "0001.bin", .input = InputRole::OriginalFile},
       "-o 'p.qpf' is the original 0001.bin 'orig/0001.bin', one of the inputs: writing the patch would replace it. "
       "Write the patch somewhere else.",
       P::OutputRefused},
      {{.refusal = R::OutputIsInput, .path = "p.qpf", .other = "orig/manifest.txt", .input = InputRole::OriginalManifest},
       "-o 'p.qpf' is the original folder's manifest 'orig/manifest.txt', one of the inputs: writing the patch would "
       "replace it. Write the patch somewhere else.",
       P::OutputRefused},
      {{.refusal = R::OutputNotAFile, .path = "p.qpf", .detail = "a folder"}, "-o 'p.qpf' is a folder, not a file.",
       P::OutputRefused},
      {{.refusal = R::OutputExists, .path = "p.qpf"}, "-o 'p.qpf' exists. Use --force to replace it, or give another name.",
       P::OutputRefused},
      {{.refusal = R::NotTheReleaseExecutable, .path = "orig/BOOTPRG.EXE"},
       "The original BOOTPRG.EXE ('orig/BOOTPRG.EXE') is not the release's executable: its checksum differs. Extract "
       "the original files from the release the patch is for.",
       P::NotTheRelease},
      {{.refusal = R::ManifestDescribesNoRelease, .path = "orig/manifest.txt", .detail = "file 12 has a negative size (-4)"},
       "The original folder's manifest 'orig/manifest.txt' describes no release: file 12 has a negative size (-4). "
       "Extract the original files again with patcher-cli extract.",
       P::ManifestDamaged},
      {{.refusal = R::EntryCannotBeApplied, .name = "0009.bin", .detail = "a record runs past its target"},
       "The patch written for 0009.bin cannot be applied (a record runs past its target); no patch file was written. "
       "This is a fault of patcher-cli: please report it.",
       P::VerificationFailed},
      {{.refusal = R::PatchGivesOtherFile, .name = "0009.bin"},
       "The patch written does not turn the original 0009.bin into the translated one; no patch file was written. This "
       "is a fault of patcher-cli: please report it.",
       P::VerificationFailed},
      {{.refusal = R::PatchTooLarge, .detail = "the patch file would reach 2 GiB"},
       "The patch cannot be made: the patch file would reach 2 GiB.", P::FileTooLarge},
  };
}

// Walks the table, checking both the sentence and the problem for every entry.
TEST(PatchMakerWords, EachRefusalGivesItsSentenceAndProblem) {
  for (const Refusal& r : refusals()) {
    // Traces by the expected sentence, so a failure shows which entry it came from.
    SCOPED_TRACE(r.text);
    // Whole-string equality: any change of wording, quoting or final period fails.
    EXPECT_EQ(patchMakerText(r.fact), r.text);
    // Cancelled gives its own problem, and the two refusals of a patch that would not turn the
    // original into the translation give VerificationFailed.
    EXPECT_EQ(translationProblemOf(r.fact), r.problem);
  }
}

}  // namespace
}  // namespace quill
