// One verdict for each question about an image, whichever command asks: check, verify, extract
// and apply run on damaged file tables, cut-short and blank images, and patches that change
// nothing, as a user meets them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "platform/file.h"
#include "run/disc/disc_layout.h"
#include "run/disc/game_file_table.h"
#include "support/entry_builder.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/run_command.h"
#include "support/sample_release.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using Result = test::CommandResult;

using test::quoted;
using test::runCli;

void zeroSector(const fs::path& imagePath, std::uint32_t sector) {
  ImageFile image(imagePath);
  const SectorBytes zeros{};
  image.seekToSector(sector);
  image.write(zeros);
  image.close();
}

TEST(ImageVerdicts, ABadFileTableGetsTheSameVerdictFromCheckVerifyExtractAndApply) {
  struct Case {
    std::string name;
    std::function<void(const test::SyntheticImage&)> damage;
    std::string verdict;  // the words every command says
  };
  const std::vector<Case> cases = {
      {"a file past the end of the image",
       [](const test::SyntheticImage& image) {
         test::rewriteTableEntry(image.path, image.table, 300, {400'000, 100});
       },
       "cut short"},
      {"a file past the last addressable sector",
       [](const test::SyntheticImage& image) {
         test::rewriteTableEntry(image.path, image.table, 300, {4'000'000'000u, 100});
       },
       "reaches past the last sector a header can address"},
      {"a negative size",
       [](const test::SyntheticImage& image) {
         test::rewriteTableEntry(image.path, image.table, 12, {image.table[12].lba, -5});
       },
       "file 12 has a negative size (-5)"},
      {"an image cut short after the checked sectors",
       [](const test::SyntheticImage& image) { fs::resize_file(image.path, 949 * kRawSectorSize); },
       "cut short: it holds 949 sectors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto release = test::writeSampleRelease(dir.path());
    c.damage(release.image);
    const test::FileDigest before = test::digestFile(release.image.path);
    for (const std::string& command :
         {"check " + quoted(release.image.path), "verify " + quoted(release.image.path),
          "extract " + quoted(release.image.path) + " " + quoted(dir.file("out")),
          "apply " + quoted(release.image.path) + " " + quoted(release.patchPath)}) {
      SCOPED_TRACE(command);
      const Result result = runCli(command);
      EXPECT_EQ(result.exitCode, 1) << result.output;
      EXPECT_NE(result.output.find(c.verdict), std::string::npos) << result.output;
      EXPECT_EQ(result.output.find("can be patched"), std::string::npos) << result.output;
      EXPECT_EQ(result.output.find("is whole"), std::string::npos) << result.output;
    }
    EXPECT_EQ(test::digestFile(release.image.path), before);
    EXPECT_FALSE(fs::exists(dir.file("out")));
  }
}

// The release's files may share sectors (a run reads each from its own place), but in a table a run
// wrote every moved file has sectors of its own: sector 22 tells verify and extract which table
// they read. The files that stay in place keep what they shared in the release.
TEST(ImageVerdicts, SharedSectorsAreAFaultOnlyWhereARunWroteTheTable) {
  struct Case {
    std::string name;
    std::size_t file;
    std::size_t sharesWith;
    std::string fault;  // empty: whole
  };
  const std::vector<Case> cases = {
      {"two moved files", 5, 4, "files 4 and 5 share sector"},
      {"a moved file and one that stays", 143, 7, "files 7 and 143 share sector"},
      {"two files that stay", 150, 149, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto release = test::writeSampleRelease(dir.path());
    ASSERT_EQ(runCli("apply " + quoted(release.image.path) + " " + quoted(release.patchPath)).exitCode, 0);
    GameFileTable written;
    {
      ImageFile image(release.image.path, ImageAccess::ReadOnly);
      written = readGameFileTable(image);
    }
    test::rewriteTableEntry(release.image.path, written, c.file, {written[c.sharesWith].lba, written[c.file].size});
    for (const std::string& command :
         {"verify " + quoted(release.image.path), "extract " + quoted(release.image.path) + " " + quoted(dir.file("out"))}) {
      SCOPED_TRACE(command);
      const Result result = runCli(command);
      if (c.fault.empty()) {
        EXPECT_EQ(result.exitCode, 0) << result.output;
      } else {
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(c.fault), std::string::npos) << result.output;
      }
    }
  }
}

TEST(ImageVerdicts, VerifyCallsNoImageWholeThatLostDataOrHoldsNone) {
  struct Case {
    std::string name;
    std::function<void(const test::SampleRelease&)> make;
    std::string fault;
  };
  const auto patched = [](const test::SampleRelease& release) {
    ASSERT_EQ(runCli("apply " + quoted(release.image.path) + " " + quoted(release.patchPath)).exitCode, 0);
  };
  const std::vector<Case> cases = {
      {"an empty file", [](const test::SampleRelease& release) { fs::resize_file(release.image.path, 0); },
       "the image holds no sectors"},
      {"zeros the size of the image",
       [](const test::SampleRelease& release) {
         const auto length = fs::file_size(release.image.path);
         fs::resize_file(release.image.path, 0);
         fs::resize_file(release.image.path, length);
       },
       "blank, where BOOTPRG.EXE lies"},
      {"an image cut after 20 sectors",
       [](const test::SampleRelease& release) { fs::resize_file(release.image.path, 20 * kRawSectorSize); },
       "cut short: it holds 20 sectors"},
      {"a patched image with a zeroed executable sector",
       [&](const test::SampleRelease& release) {
         patched(release);
         zeroSector(release.image.path, kExecutableSector + 100);
       },
       "sector 128: blank, where BOOTPRG.EXE lies"},
      {"a patched image whose README.PDF lost its last sector",
       [&](const test::SampleRelease& release) {
         patched(release);
         fs::resize_file(release.image.path, std::uint64_t{kReadmeSector} * kRawSectorSize);
       },
       "README.PDF (sectors 278075 to 278075) reaches past the end of the image"},
      {"a blank sector inside a game file",
       [](const test::SampleRelease& release) { zeroSector(release.image.path, release.image.table[7].lba); },
       "blank, where game file 7 lies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto release = test::writeSampleRelease(dir.path());
    c.make(release);
    const Result verify = runCli("verify " + quoted(release.image.path));
    EXPECT_EQ(verify.exitCode, 1) << verify.output;
    EXPECT_NE(verify.output.find(c.fault), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find("The image is damaged."), std::string::npos) << verify.output;
  }
}

// Copies sectors [first, end) of one image into the same place of another, as a run writes them.
void copySectors(const fs::path& from, const fs::path& to, std::uint64_t first, std::uint64_t end) {
  std::vector<std::uint8_t> bytes((end - first) * kRawSectorSize);
  platform::File source(from, platform::OpenMode::ReadOnly);
  source.seek(first * kRawSectorSize);
  ASSERT_EQ(source.read(bytes), bytes.size());
  platform::File target(to, platform::OpenMode::ReadWriteExisting);
  target.seek(first * kRawSectorSize);
  target.write(bytes);
  target.close();
}

// With no journal to go by (a renamed image, a deleted journal), check and verify judge a
// half-written image from its own bytes: never "not the release", and "already patched" and
// "whole" only for every piece of a run.
TEST(ImageVerdicts, CheckAndVerifyJudgeAHalfWrittenImageFromItsOwnBytes) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& image, const fs::path& patched)> make;
    int checkExit;
    std::string checkSays;
    int verifyExit;
    std::vector<std::string> verifySays;
  };
  const auto readmeSectors = [](const fs::path& patched) {
    return std::pair<std::uint64_t, std::uint64_t>(kReadmeSector, fs::file_size(patched) / kRawSectorSize);
  };
  const std::vector<Case> cases = {
      {"the README's sectors past the release's end",
       [&](const fs::path& image, const fs::path& patched) {
         const auto [first, end] = readmeSectors(patched);
         copySectors(patched, image, first, end);
       },
       0, "This image is the expected release of the game: it can be patched.\n", 0,
       {"The image holds 1 sector past the game's data, from sector 278075, where a run writes README.PDF: an "
        "interrupted in-place run leaves such sectors, and the next run writes README.PDF there afresh.\n",
        "The image is whole.\n"}},
      {"then sectors 916 to 948 cleared",
       [&](const fs::path& image, const fs::path& patched) {
         const auto [first, end] = readmeSectors(patched);
         copySectors(patched, image, first, end);
         copySectors(patched, image, kClearedFirstSector, kClearedFirstSector + kClearedSectorCount);
       },
       1,
       "This image is partly patched or damaged: its root directory is the release's, but sectors 916 to 948 differ.\n",
       1,
       {"File table faults: 1\n",
        "  partly patched or damaged: its root directory is the release's, but sectors 916 to 948 differ\n",
        "The image is damaged.\n"}},
      {"the patched sector 22 alone",
       [](const fs::path& image, const fs::path& patched) {
         copySectors(patched, image, kRootDirectorySector, kRootDirectorySector + 1);
       },
       1,
       "This image is partly patched or damaged: its root directory lists README.PDF, but README.PDF (sectors 278075 to "
       "278075) reaches past the end of the image (",
       1, {"  partly patched or damaged: its root directory lists README.PDF, but README.PDF (sectors 278075 to "
           "278075) reaches past the end of the image (", "The image is damaged.\n"}},
      {"every piece of the run",
       [](const fs::path& image, const fs::path& patched) { test::copyFileOver(patched, image); },
       1, "This image looks already patched: its root directory lists README.PDF.\n", 0, {"The image is whole.\n"}},
  };
  test::TempDir dir;
  const auto release = test::writeSampleRelease(dir.path());
  const fs::path patched = dir.file("patched.bin");
  fs::copy_file(release.image.path, patched);
  ASSERT_EQ(runCli("apply " + quoted(patched) + " " + quoted(release.patchPath)).exitCode, 0);
  ASSERT_EQ(fs::file_size(patched), (std::uint64_t{kReadmeSector} + 1) * kRawSectorSize) << "a README of one sector";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path image = dir.file("half-written.bin");
    test::copyFileOver(release.image.path, image);
    c.make(image, patched);

    const Result check = runCli("check " + quoted(image));
    EXPECT_EQ(check.exitCode, c.checkExit) << check.output;
    EXPECT_NE(check.output.find(c.checkSays), std::string::npos) << check.output;
    const Result verify = runCli("verify " + quoted(image));
    EXPECT_EQ(verify.exitCode, c.verifyExit) << verify.output;
    for (const std::string& line : c.verifySays) EXPECT_NE(verify.output.find(line), std::string::npos) << verify.output;
    EXPECT_EQ(check.output.find("This is not the release"), std::string::npos) << check.output;
  }
}

TEST(ImageVerdicts, APatchThatChangesNothingIsRefusedBeforeTheFirstWrite) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> write;
  };
  const std::vector<Case> cases = {
      {"an unfinished download: 30,000 zero bytes",
       [](const fs::path& path) { test::writeFileBytes(path, std::vector<std::uint8_t>(30'000, 0)); }},
      {"every entry NoChange", [](const fs::path& path) { test::PatchFileBuilder().writeTo(path); }},
      {"whole-file entries that keep their size",
       [](const fs::path& path) {
         test::PatchFileBuilder().entry(0, test::wholeFileEntry(-1, {})).entry(2, test::wholeFileEntry(-1, {})).writeTo(path);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto release = test::writeSampleRelease(dir.path());
    c.write(dir.file("nothing.qpf"));
    const test::FileDigest before = test::digestFile(release.image.path);
    for (const char* mode : {"", " --in-place"}) {
      const Result apply = runCli("apply" + std::string(mode) + " " + quoted(release.image.path) + " " +
                                  quoted(dir.file("nothing.qpf")));
      EXPECT_EQ(apply.exitCode, 1) << apply.output;
      EXPECT_NE(apply.output.find("The patch file seems damaged or incomplete"), std::string::npos) << apply.output;
      EXPECT_EQ(apply.output.find("partly patched"), std::string::npos) << apply.output;
      EXPECT_EQ(test::digestFile(release.image.path), before);
    }
    // The real patch still applies afterwards.
    EXPECT_EQ(runCli("apply " + quoted(release.image.path) + " " + quoted(release.patchPath)).exitCode, 0);
  }
}

}  // namespace
}  // namespace quill
