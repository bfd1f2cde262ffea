/*
 * Tests make-patch against a real disc layout. A Workshop writes a synthetic image and extracts
 * its game files into an original folder. It copies them, without the manifest, into a translated
 * folder next to a README, and its inputs() gives makePatch those paths plus an output name in the
 * same temporary folder. The round-trip test writes seeded random translations, makes a patch,
 * applies it with the real patch run, and extracts again to compare bytes. The other tests change
 * one input at a time and check either the error thrown, with the folder left as it was, or the
 * patch file written.
 */
#include "translator/patch_maker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "patch/chunk_list.h"
#include "patch/patch_data.h"
#include "patch/patch_entry.h"
#include "platform/fault_injection.h"
#include "platform/file_error.h"
#include "translator/game_file_export.h"
#include "run/disc/disc_layout.h"
#include "run/patching/patch_run.h"
#include "translator/translation_folder.h"
#include "run/patching/pending_file.h"
#include "support/recording_run_view.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"
#include "support/translation_fixtures.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

// Writes the string's bytes as they are, with no terminator added and no line-ending translation.
void writeText(const fs::path& path, const std::string& text) {
  test::writeFileBytes(path, Bytes(text.begin(), text.end()));
}

// Original and translated contents of one generated game file.
struct GeneratedFile {
  // Label of the generator that made the file, shown by SCOPED_TRACE when its bytes fail to match
  // after the run.
  std::string kind;
  Bytes original;
  // The bytes the extract after the patch run must give; for unchanged files, a copy of original.
  Bytes translated;
};

// Every moved game file of patchable size gets one of the kinds a translation brings; the others,
// and a share of the patchable ones, stay as they are.
std::map<std::size_t, GeneratedFile> generateGame(std::uint32_t seed) {
  // Seeded generator: each seed gives the same sizes, kinds and contents on every run, so a
  // failing seed can be rerun as it was.
  std::mt19937 random(seed);
  std::map<std::size_t, GeneratedFile> files;
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    // Sizes start at 1, so no generated original is empty.
    const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 6000)(random);
    // Kinds 8 and 9 keep a moved file as it is, so about one moved file in five is left unchanged.
    const std::size_t kind = std::uniform_int_distribution<std::size_t>(0, 9)(random);
    GeneratedFile file;
    // Files that isMovedGameFile rejects are always unchanged, whatever kind was drawn for them.
    if (!isMovedGameFile(i) || kind >= 8) {
      file = {"unchanged", test::executableLikeFile(random, size), {}};
      file.translated = file.original;
    } else if (kind == 0) {
      // original is filled first because the braced list reads it to build the translation; the
      // list's elements are made before the assignment overwrites file.
      file.original = test::textLikeFile(random, size);
      file = {"text", file.original, test::retranslatedText(random, file.original)};
    } else if (kind == 1) {
      file.original = test::executableLikeFile(random, size);
      file = {"executable-like", file.original, test::patchedInPlace(random, file.original)};
    } else if (kind == 2 || kind == 3) {
      // Kind 2 aligns chunks to a word and kind 3 to a sector; the count argument grows with size,
      // e.g. size 4000 gives 2 + 4000 / 800 = 7.
      const std::size_t alignment = kind == 2 ? kChunkAlignmentWord : kChunkAlignmentSector;
      file.original = test::chunkedFile(random, alignment, 2 + size / 800, 1500);
      file = {"chunked", file.original, test::retranslatedChunks(random, file.original, alignment)};
    } else if (kind == 4) {
      file.original = test::textLikeFile(random, size);
      // The translation is the original with size / 2 + 1 more text bytes appended: 1000 bytes
      // grow to 1501.
      file = {"grown", file.original, file.original};
      const Bytes more = test::textLikeFile(random, size / 2 + 1);
      file.translated.insert(file.translated.end(), more.begin(), more.end());
    } else if (kind == 5) {
      file.original = test::executableLikeFile(random, size);
      // Keeps the first size / 3 bytes: 3000 shrink to 1000, while sizes 1 and 2 leave nothing.
      file = {"shrunk", file.original, Bytes(file.original.begin(), file.original.begin() + size / 3)};
    } else if (kind == 6) {
      // translated is left value-initialized by the braced list, so the translated file is empty.
      file = {"emptied", test::textLikeFile(random, size), {}};
    } else {
      // Same length, other content: executable-like bytes replaced by text-like ones.
      file = {"replaced", test::executableLikeFile(random, size), test::textLikeFile(random, size)};
    }
    files[i] = std::move(file);
  }
  return files;
}

// Uses its own generator seeded with the same seed, so the executable's edits repeat for a seed
// however many draws generateGame made.
Bytes patchedExecutable(std::uint32_t seed, const Bytes& original) {
  std::mt19937 random(seed);
  return test::patchedInPlace(random, original);
}

// A release-like image, its files extracted, and a copy of them to translate, without a manifest.
struct Workshop {
  // Declared first, so it already exists when the path members below are initialized from it;
  // members initialize in declaration order.
  TempDir dir;
  test::SyntheticImage image;
  fs::path original = dir.file("original");
  fs::path translated = dir.file("translated");
  // The README lies outside both folders, so neither folder holds anything but what the extract
  // wrote.
  fs::path readme = dir.file("README.PDF");

  explicit Workshop(const test::SyntheticImageOptions& options = {}) {
    // The image comes first because the export reads the game files from it.
    image = test::writeSyntheticImage(dir.file("image.bin"), options);
    exportGameFiles(image.path, original, ExistingFiles::Refuse);
    fs::copy(original, translated);
    // Only the original folder keeps the manifest, which is why the output test expects one entry
    // more in original than in translated.
    fs::remove(translated / kManifestFileName);
    // A non-empty README, since makePatch refuses an empty one.
    writeText(readme, "%PDF-1.4 notes of the translators");
  }

  PatchMakerInputs inputs() const {
    // The version "1.0" fits the room for 7 characters; no changelog is given.
    return {original, translated, dir.file("patch.qpf"), readme, "1.0", std::nullopt};
  }
};

// The property: make-patch, then the real run on the image, then extract, gives the translated
// files byte for byte.
TEST(MakePatch, RoundTripsGeneratedTranslationsThroughARealRun) {
  // Two seeds give two different generated games, each checked on a fresh Workshop.
  for (std::uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::map<std::size_t, GeneratedFile> files = generateGame(seed);
    test::SyntheticImageOptions options;
    // Image sizes come from the generated originals, and the contents callback gives each file's
    // bytes by index, so the extracted original folder holds exactly the generated originals.
    for (const auto& [i, file] : files) options.sizes[i] = static_cast<std::int32_t>(file.original.size());
    options.contents = [&files](std::size_t index, std::int32_t) { return files.at(index).original; };
    Workshop workshop(options);
    // Overwrites the copies Workshop made with the generated translations, unchanged ones
    // included.
    for (const auto& [i, file] : files) test::writeFileBytes(workshop.translated / gameFileName(i), file.translated);
    const Bytes executable = patchedExecutable(seed, workshop.image.executable);
    test::writeFileBytes(workshop.translated / kExecutableFileName, executable);

    const PatchSummary summary = makePatch(workshop.inputs());
    // Checks the generator reached both sorts of entry: at least one chunked and more than a
    // hundred whole-file.
    EXPECT_GT(summary.chunkedEntries, 0u);
    EXPECT_GT(summary.wholeFileEntries, 100u);

    test::RecordingRunView view;
    // Applies the patch to the image file itself; the completion message must be the only one, so
    // any warning fails here.
    test::runPatch(view, PatchJob{workshop.image.path, workshop.dir.file("patch.qpf")});
    ASSERT_EQ(view.messages, std::vector<std::string>{"Operation complete."});

    // Extracts the patched image into a new folder to compare the executable and every game file
    // with what was expected.
    exportGameFiles(workshop.image.path, workshop.dir.file("after"), ExistingFiles::Refuse);
    EXPECT_EQ(test::readFileBytes(workshop.dir.file("after") / kExecutableFileName), executable);
    for (const auto& [i, file] : files) {
      SCOPED_TRACE(gameFileName(i) + ", " + file.kind);
      // ASSERT ends the test at the first mismatch, with the file's name and generator kind in the
      // trace.
      ASSERT_EQ(test::readFileBytes(workshop.dir.file("after") / gameFileName(i)), file.translated);
    }
  }
}

// One way make-patch must refuse: prepare spoils the workshop or the inputs, problem is the
// TranslationProblem expected and inMessage a piece of text the error's message must contain.
struct RefusalCase {
  std::string name;
  std::function<void(Workshop&, PatchMakerInputs&)> prepare;
  TranslationProblem problem;
  std::string inMessage;
};

std::vector<RefusalCase> refusalCases() {
  // Flips every bit of the first byte, so the file differs while keeping its length; at() throws
  // on an empty file.
  const auto changeByte = [](const fs::path& path) {
    Bytes bytes = test::readFileBytes(path);
    bytes.at(0) ^= 0xFF;
    test::writeFileBytes(path, bytes);
  };
  // Each case names the file or figure its message must carry, e.g. an executable made 2048 bytes
  // longer must be refused naming 1816576, the length it must keep.
  return {
      {"a game file missing", [](Workshop& w, PatchMakerInputs&) { fs::remove(w.translated / "0042.bin"); },
       TranslationProblem::FolderShape, "lacks 0042.bin"},
      {"a file that is no game file", [](Workshop& w, PatchMakerInputs&) { writeText(w.translated / "notes.txt", "x"); },
       TranslationProblem::FolderShape, "notes.txt"},
      {"a folder among the files", [](Workshop& w, PatchMakerInputs&) { fs::create_directory(w.translated / "old"); },
       TranslationProblem::FolderShape, "old"},
      {"an original folder without its manifest",
       [](Workshop& w, PatchMakerInputs&) { fs::remove(w.original / kManifestFileName); },
       TranslationProblem::FolderShape, kManifestFileName},
      {"a manifest that does not fit its files",
       [](Workshop& w, PatchMakerInputs&) { test::writeFileBytes(w.original / "0003.bin", Bytes(7, 1)); },
       TranslationProblem::ManifestDamaged, "0003.bin"},
      {"a manifest far too long to be one",
       [](Workshop& w, PatchMakerInputs&) { fs::resize_file(w.original / kManifestFileName, std::uint64_t{3} << 30); },
       TranslationProblem::ManifestDamaged, "far more than a manifest"},
      {"a damaged manifest", [](Workshop& w, PatchMakerInputs&) { writeText(w.original / kManifestFileName, "0000 1 x\n"); },
       TranslationProblem::ManifestDamaged, "line 1"},
      {"an executable of another length",
       [](Workshop& w, PatchMakerInputs&) { fs::resize_file(w.translated / kExecutableFileName, kExecutableSize + 2048); },
       TranslationProblem::ExecutableSize, "1816576"},
      {"a file larger than the format allows",
       [](Workshop& w, PatchMakerInputs&) { fs::resize_file(w.translated / "0300.bin", std::uint64_t{kMaxNewFileSize} + 1); },
       TranslationProblem::FileTooLarge, "0300.bin"},
      {"files that overflow the first group",
       [](Workshop& w, PatchMakerInputs&) {
         // Two files of 200,000,000 bytes each; the refusal must name file 2, the second of them.
         fs::resize_file(w.translated / "0001.bin", 200'000'000);
         fs::resize_file(w.translated / "0002.bin", 200'000'000);
       },
       TranslationProblem::DoesNotFit, "file 2"},
      {"a file that overflows the second group",
       [](Workshop& w, PatchMakerInputs&) { fs::resize_file(w.translated / "0161.bin", 200'000'000); },
       TranslationProblem::DoesNotFit, "file 161"},
      {"a change to game file 0", [=](Workshop& w, PatchMakerInputs&) { changeByte(w.translated / "0000.bin"); },
       TranslationProblem::UntouchedFileChanged, "0000.bin"},
      {"a change to game file 150", [=](Workshop& w, PatchMakerInputs&) { changeByte(w.translated / "0150.bin"); },
       TranslationProblem::UntouchedFileChanged, "142 to 160"},
      {"a file that was empty", [](Workshop& w, PatchMakerInputs&) { writeText(w.translated / "0500.bin", "text"); },
       TranslationProblem::UntouchedFileChanged, "empty"},
      {"a change to a file above 2975744 bytes",
       [=](Workshop& w, PatchMakerInputs&) { changeByte(w.translated / "0007.bin"); },
       TranslationProblem::UntouchedFileChanged, "2975744"},
      {"a version too long", [](Workshop&, PatchMakerInputs& in) { in.version = "1.0.0-rc1"; },
       TranslationProblem::TextNotAccepted, "room for 7"},
      {"a changelog that is not UTF-8",
       [](Workshop& w, PatchMakerInputs& in) {
         // The byte 0xE9 with no continuation byte after it is not valid UTF-8.
         writeText(w.dir.file("changes.txt"), "caf\xE9");
         in.changelog = w.dir.file("changes.txt");
       },
       TranslationProblem::TextNotAccepted, "not UTF-8"},
      {"a missing README", [](Workshop& w, PatchMakerInputs& in) { in.readme = w.dir.file("missing.pdf"); },
       TranslationProblem::ReadmeMissing, "--readme: cannot open"},
      {"an empty README", [](Workshop& w, PatchMakerInputs&) { writeText(w.readme, ""); },
       TranslationProblem::ReadmeMissing, "is empty"},
      // A sparse file: refused by its length, before a byte of it is read.
      {"a README larger than the disc's room for it",
       [](Workshop& w, PatchMakerInputs&) { fs::resize_file(w.readme, std::uint64_t{3} << 30); },
       TranslationProblem::FileTooLarge, "the disc has room for"},
      {"a missing changelog", [](Workshop& w, PatchMakerInputs& in) { in.changelog = w.dir.file("none.txt"); },
       TranslationProblem::ChangelogMissing, "--changelog: cannot open"},
      {"a changelog far larger than its field",
       [](Workshop& w, PatchMakerInputs& in) {
         // Created empty, then lengthened to 3 GiB without writing, so the refusal has to come
         // from its length alone.
         in.changelog = w.dir.file("changes.txt");
         writeText(*in.changelog, "");
         fs::resize_file(*in.changelog, std::uint64_t{3} << 30);
       },
       TranslationProblem::TextNotAccepted, "room for 10239 characters"},
      {"an original executable that is not the release's",
       [=](Workshop& w, PatchMakerInputs&) {
         // Both copies change the same way and still match each other; the refusal has to come
         // from the original no longer being the release's executable.
         changeByte(w.original / kExecutableFileName);
         changeByte(w.translated / kExecutableFileName);
       },
       TranslationProblem::NotTheRelease, "not the release's executable"},
      {"a manifest whose file reaches past the last addressable sector",
       [](Workshop& w, PatchMakerInputs&) {
         // Rewrites the manifest with file 5 moved to the last addressable sector, so it still
         // parses and its sizes still match, but the file would reach past that sector.
         GameFileTable table = readManifest(w.original);
         table[5].lba = kMaxSectorNumber;
         writeText(w.original / kManifestFileName, manifestText(table));
       },
       TranslationProblem::ManifestDamaged, "describes no release"},
#ifndef _WIN32
      {"a FIFO where a game file belongs",
       [](Workshop& w, PatchMakerInputs&) {
         // A FIFO takes the place of 0008.bin; an ASSERT failing here returns from prepare only.
         fs::remove(w.translated / "0008.bin");
         ASSERT_EQ(::mkfifo((w.translated / "0008.bin").c_str(), 0600), 0);
       },
       TranslationProblem::FolderShape, "0008.bin ('"},
      {"a link to a device where a game file belongs",
       [](Workshop& w, PatchMakerInputs&) {
         // A symbolic link to a character device; the message must name what the link leads to.
         fs::remove(w.translated / "0009.bin");
         fs::create_symlink("/dev/zero", w.translated / "0009.bin");
       },
       TranslationProblem::FolderShape, "is a character device, not a file"},
      {"the README given as /dev/zero", [](Workshop&, PatchMakerInputs& in) { in.readme = "/dev/zero"; },
       TranslationProblem::ReadmeMissing, "'/dev/zero': is a character device, not a file"},
#endif
  };
}

// Sorted names only, so two listings compare equal whatever order the directory gives, and any
// file added or removed shows.
std::vector<std::string> folderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each refusal runs on its own Workshop and must throw TranslationError with its problem and text,
// keep the folder's names as they were and leave the earlier patch's bytes intact.
TEST(MakePatch, RefusesWithTheProblemNamedAndLeavesNoFileBehind) {
  test::SyntheticImageOptions options;
  // Game file 500 empty and game file 7 above kMaxPatchedFileSize on the image, for the cases that
  // change those two files.
  options.sizes[500] = 0;
  options.sizes[7] = kMaxPatchedFileSize + 1;
  for (const RefusalCase& c : refusalCases()) {
    SCOPED_TRACE(c.name);
    Workshop workshop(options);
    PatchMakerInputs inputs = workshop.inputs();
    const std::vector<std::uint8_t> earlierPatch = {'o', 'l', 'd'};
    test::writeFileBytes(inputs.output, earlierPatch);
    inputs.existingOutput = ExistingFiles::Replace;  // the earlier patch stays, as every refusal leaves it
    c.prepare(workshop, inputs);
    // Taken after prepare, so only what makePatch adds or removes shows in the comparison.
    const std::vector<std::string> before = folderNames(workshop.dir.path());
    try {
      makePatch(inputs);
      // Reached only if nothing was thrown; an exception of another type leaves the test as a
      // gtest failure.
      ADD_FAILURE() << "made a patch";
    } catch (const TranslationError& error) {
      EXPECT_EQ(error.problem(), c.problem) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.inMessage), std::string::npos) << error.what();
    }
    EXPECT_EQ(folderNames(workshop.dir.path()), before);
    EXPECT_EQ(test::readFileBytes(inputs.output), earlierPatch);
  }
}

// A sync or rename that fails on the patch file must throw and still remove what was written.
TEST(MakePatch, AFileErrorAfterWritingLeavesNoFileBehind) {
  Workshop workshop;
  writeText(workshop.translated / "0001.bin", "translated");
  for (const platform::FileOperation failing : {platform::FileOperation::Sync, platform::FileOperation::Rename}) {
    const std::vector<std::string> before = folderNames(workshop.dir.path());
    // Fails only the chosen operation, with EIO, on names containing patch.qpf, which also match
    // the hidden .patch.qpf.partial- names; every other operation proceeds. The hook is removed at
    // the end of each pass.
    platform::ScopedFaultHook hook([failing](platform::FileOperation operation, const fs::path& path) -> std::optional<int> {
      if (operation == failing && path.filename().string().find("patch.qpf") != std::string::npos) return EIO;
      return std::nullopt;
    });
    // The failure surfaces as platform::FileError, not as a TranslationError.
    EXPECT_THROW(makePatch(workshop.inputs()), platform::FileError);
    EXPECT_EQ(folderNames(workshop.dir.path()), before);
  }
}

// The output named as one of the inputs, as a file in one of the folders, or where a patch
// already is: refused before anything is read or written, and the input stays as it was.
TEST(MakePatch, RefusesAnOutputThatIsOneOfItsInputsOrExistsWithoutLeave) {
  // Each case returns the file that must keep its bytes; for a folder or a missing path the byte
  // check is skipped.
  struct Case {
    std::string name;
    std::function<fs::path(Workshop&, PatchMakerInputs&)> prepare;  // gives the file that must stay
    std::string inMessage;
  };
  const std::vector<Case> cases = {
      {"the README", [](Workshop& w, PatchMakerInputs& in) { return in.output = w.readme; }, "--readme"},
      {"the changelog",
       [](Workshop& w, PatchMakerInputs& in) {
         in.changelog = w.dir.file("changes.txt");
         writeText(*in.changelog, "Notes.");
         return in.output = *in.changelog;
       },
       "--changelog"},
      {"an original game file",
       [](Workshop& w, PatchMakerInputs& in) { return in.output = w.original / "0003.bin"; }, "original folder"},
      {"the original manifest",
       [](Workshop& w, PatchMakerInputs& in) { return in.output = w.original / kManifestFileName; }, "original folder"},
      {"a new name in the translated folder, through another path to it",
       [](Workshop& w, PatchMakerInputs& in) {
         // Goes out through .. and back in, so the output still lies in the translated folder
         // though the path is spelled another way.
         in.output = w.translated / ".." / "translated" / "patch.qpf";
         return w.translated / "0001.bin";
       },
       "translated folder"},
      {"a second name of a translated file",
       [](Workshop& w, PatchMakerInputs& in) {
         // A hard link is a second name of the same file, so writing the patch there would change
         // the translated 0001.bin.
         fs::create_hard_link(w.translated / "0001.bin", w.dir.file("linked.qpf"));
         return in.output = w.dir.file("linked.qpf");
       },
       "the translated 0001.bin"},
      {"an existing patch without leave to replace it",
       [](Workshop& w, PatchMakerInputs& in) {
         writeText(in.output, "an earlier patch");
         // prepare runs after Replace is set below, so this case alone restores the refusal of an
         // existing output.
         in.existingOutput = ExistingFiles::Refuse;
         return w.dir.file("patch.qpf");
       },
       "Use --force"},
      {"a folder", [](Workshop& w, PatchMakerInputs& in) { return in.output = w.original; }, "original"},
      {"a name in a folder that does not exist",
       [](Workshop& w, PatchMakerInputs& in) {
         in.output = w.dir.file("missing") / "patch.qpf";
         // Nothing is written for a missing folder; the README only stands as a file to check.
         return w.readme;
       },
       "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workshop workshop;
    writeText(workshop.translated / "0001.bin", "translated");
    PatchMakerInputs inputs = workshop.inputs();
    // With Replace, an existing output is not by itself a reason to refuse in the other cases.
    inputs.existingOutput = ExistingFiles::Replace;
    const fs::path kept = c.prepare(workshop, inputs);
    const Bytes before = fs::is_regular_file(kept) ? test::readFileBytes(kept) : Bytes{};
    try {
      makePatch(inputs);
      ADD_FAILURE() << "made a patch";
    } catch (const TranslationError& error) {
      EXPECT_EQ(error.problem(), TranslationProblem::OutputRefused) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.inMessage), std::string::npos) << error.what();
    }
    if (fs::is_regular_file(kept)) {
      EXPECT_EQ(test::readFileBytes(kept), before);
    }
    // Original holds the game files, the executable and the manifest, translated one fewer;
    // neither may gain a patch or a hidden partial file.
    EXPECT_EQ(folderNames(workshop.original).size(), kGameFileCount + 2);
    EXPECT_EQ(folderNames(workshop.translated).size(), kGameFileCount + 1);
  }
}

// Given leave, an existing patch is replaced; a symbolic link at the output's name is replaced
// as a link, and the file it led to stays as it was.
TEST(MakePatch, ReplacesAnExistingOutputOnlyWhenToldAndNeverThroughALink) {
  Workshop workshop;
  writeText(workshop.translated / "0001.bin", "translated");
  PatchMakerInputs inputs = workshop.inputs();
  writeText(inputs.output, "an earlier patch");
  inputs.existingOutput = ExistingFiles::Replace;
  // An existing regular file is replaced, since Replace is given.
  makePatch(inputs);
  EXPECT_TRUE(loadPatchData(inputs.output).has_value());
#ifndef _WIN32
  const fs::path target = workshop.dir.file("elsewhere.txt");
  writeText(target, "not a patch");
  fs::remove(inputs.output);
  // The output name becomes a link to another file before the second run.
  fs::create_symlink(target, inputs.output);
  makePatch(inputs);
  // symlink_status does not follow links, so this finds a regular file only if the link itself was
  // replaced.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(inputs.output)));
  // The link's target still holds its 11 bytes, "not a patch".
  EXPECT_EQ(test::readFileBytes(target), Bytes({'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 't', 'c', 'h'}));
#endif
}

// A make-patch killed while it wrote left its file under the hidden name; the next one removes
// it, but not one that another make-patch holds while it writes.
TEST(MakePatch, RemovesWhatAKilledMakePatchLeftButNotAPatchBeingWritten) {
  Workshop workshop;
  writeText(workshop.translated / "0001.bin", "translated");
  // Two leftovers under the hidden prefix, with different suffix forms; both must be removed.
  const fs::path leftover = workshop.dir.file(".patch.qpf.partial-AbC123");
  const fs::path olderLeftover = workshop.dir.file(".patch.qpf.partial-4242-0");
  writeText(leftover, "half a patch");
  writeText(olderLeftover, "half a patch");
  // A live PendingFile under the same prefix stands for a make-patch still writing; its file must
  // survive the cleanup.
  PendingFile beingWritten(workshop.dir.file("patch.qpf"), ".patch.qpf.partial-");
  makePatch(workshop.inputs());
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_FALSE(fs::exists(olderLeftover));
  EXPECT_TRUE(fs::exists(beingWritten.path()));
  EXPECT_TRUE(loadPatchData(workshop.dir.file("patch.qpf")).has_value());
}

TEST(MakePatch, WritesTheTextsAndSharesNothingUnchanged) {
  Workshop workshop;
  PatchMakerInputs inputs = workshop.inputs();
  // A version with a non-ASCII letter, still within the room for 7.
  inputs.version = "2.0β";
  // Starts with the UTF-8 byte order mark and ends with a newline and a blank line; the stored
  // text keeps neither.
  writeText(workshop.dir.file("changes.txt"), "\xEF\xBB\xBFNew names.\nFixed typos.\n\n");
  inputs.changelog = workshop.dir.file("changes.txt");
  const PatchSummary summary = makePatch(inputs);
  // Nothing in translated differs from the original, so every game file and the executable count
  // as unchanged.
  EXPECT_EQ(summary.unchangedFiles, kGameFileCount + 1);
  const auto patch = loadPatchData(inputs.output);
  ASSERT_TRUE(patch.has_value());
  EXPECT_EQ(versionText(*patch), "2.0β");
  EXPECT_EQ(changelogText(*patch), "New names.\nFixed typos.");
  // The reported size equals the size of the patch as loaded back.
  EXPECT_EQ(summary.patchBytes, patch->size());
}

}  // namespace
}  // namespace quill
