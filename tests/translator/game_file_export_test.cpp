/*
 * Tests exportGameFiles, which reads a raw image and writes the executable, every numbered game
 * file and a manifest into a folder. Each test builds a fresh synthetic image in its own TempDir,
 * sometimes damages the image or prepares the folder first, then checks the files written, the
 * error raised, or that nothing was written. ExistingFiles decides whether a folder already
 * holding files is refused or has its files replaced. The later tests check that links, hard
 * links, a non-folder target, a folder at a file name and leftover temporary files never lead the
 * export to write anywhere but its own regular files.
 */
#include "translator/game_file_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "translator/translation_folder.h"
#include "support/synthetic_image.h"
#include "platform/file.h"
#include "run/patching/pending_file.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ExportGameFiles, WritesTheExecutableEveryGameFileAndTheManifest) {
  TempDir dir;
  test::SyntheticImageOptions options;
  // A zero-size file checks that an empty game file is still exported, as an empty file.
  options.sizes[500] = 0;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"), options);
  const ExportSummary summary = exportGameFiles(image.path, dir.file("out"), ExistingFiles::Refuse);
  // One file per game file, plus the executable.
  EXPECT_EQ(summary.fileCount, kGameFileCount + 1);

  EXPECT_EQ(test::readFileBytes(dir.file("out") / kExecutableFileName), image.executable);
  // The executable plus every game file's size; the empty file adds 0.
  std::uint64_t bytes = image.executable.size();
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(test::readFileBytes(dir.file("out") / gameFileName(i)),
              test::defaultGameFileContents(i, image.table[i].size));
    bytes += static_cast<std::uint64_t>(image.table[i].size);
  }
  EXPECT_EQ(summary.byteCount, bytes);
  // The manifest read back must give each file the place and size that the image's table holds.
  const GameFileTable manifest = readManifest(dir.file("out"));
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    EXPECT_EQ(manifest[i].lba, image.table[i].lba);
    EXPECT_EQ(manifest[i].size, image.table[i].size);
  }
  // Names are four zero-padded decimal digits followed by .bin.
  EXPECT_EQ(gameFileName(7), "0007.bin");
  EXPECT_EQ(gameFileName(1143), "1143.bin");
}

TEST(ExportGameFiles, RefusesAFolderThatHoldsFilesUnlessToldToReplaceThem) {
  TempDir dir;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"));
  fs::create_directory(dir.file("out"));
  test::writeFileBytes(dir.file("out") / "0001.bin", std::vector<std::uint8_t>{1, 2, 3});
  test::writeFileBytes(dir.file("out") / "notes.txt", std::vector<std::uint8_t>{'n'});
  try {
    exportGameFiles(image.path, dir.file("out"), ExistingFiles::Refuse);
    FAIL() << "a folder that holds files was written into";
  } catch (const TranslationError& error) {
    EXPECT_EQ(error.problem(), TranslationProblem::FolderNotEmpty);
    EXPECT_NE(std::string(error.what()).find("--force"), std::string::npos);
  }
  // The refusal comes before any write: the existing file is unchanged and no manifest appears.
  EXPECT_EQ(test::readFileBytes(dir.file("out") / "0001.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fs::exists(dir.file("out") / kManifestFileName));

  // Replace overwrites the game files it writes but leaves an unrelated file in place.
  exportGameFiles(image.path, dir.file("out"), ExistingFiles::Replace);
  EXPECT_EQ(test::readFileBytes(dir.file("out") / "0001.bin"), test::defaultGameFileContents(1, image.table[1].size));
  EXPECT_TRUE(fs::exists(dir.file("out") / "notes.txt"));
}

TEST(ExportGameFiles, RefusesAnImageWhoseFileTablePointsOutsideItBeforeWritingAnything) {
  struct Case {
    std::string name;
    std::function<void(const test::SyntheticImage&)> damage;
  };
  // Each case damages a freshly written image in one way, leaving a table entry or the executable
  // outside the image.
  const std::vector<Case> cases = {
      {"last file cut off", [](const test::SyntheticImage& image) {
         // Cuts the image 1000 bytes into the last file's first raw sector.
         fs::resize_file(image.path, std::uint64_t{image.table[1143].lba} * kRawSectorSize + 1000);
       }},
      {"a file placed past the end", [](const test::SyntheticImage& image) {
         // Sector 4'000'000'000 lies far past the image's end.
         test::rewriteTableEntry(image.path, image.table, 300, {4'000'000'000u, 100});
       }},
      {"a negative size", [](const test::SyntheticImage& image) {
         test::rewriteTableEntry(image.path, image.table, 12, {image.table[12].lba, -5});
       }},
      {"an image that ends inside the executable", [](const test::SyntheticImage& image) {
         // Ending after 100 raw sectors leaves the image inside the executable, which starts at
         // sector 28.
         fs::resize_file(image.path, 100 * kRawSectorSize);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"));
    c.damage(image);
    try {
      exportGameFiles(image.path, dir.file("out"), ExistingFiles::Refuse);
      ADD_FAILURE() << "extracted";
    } catch (const TranslationError& error) {
      EXPECT_EQ(error.problem(), TranslationProblem::TableOutsideImage);
      // The message must name the image, so the user knows which file is damaged.
      EXPECT_NE(std::string(error.what()).find(image.path.string()), std::string::npos) << error.what();
    }
    // The check runs before the output folder is even created.
    EXPECT_FALSE(fs::exists(dir.file("out")));
  }
}


std::vector<std::uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }

// What an attacker who can write into the folder plants there before an extraction with --force:
// links at the names the extraction writes, pointing at files outside it. Every file outside
// stays as it was, the links are replaced by the game's files, and nothing new appears outside.
// (Creating symbolic links needs a privilege on Windows that a test cannot count on.)
#ifndef _WIN32
TEST(ExportGameFiles, LinksPlantedInTheFolderAreReplacedNeverWrittenThrough) {
  struct Plant {
    std::string name;  // in the folder
    // Creates, at planted, a link leading to outside.
    std::function<void(const fs::path& planted, const fs::path& outside)> plant;
    std::string outsideName;  // the file outside that it leads to
    // False leaves the symbolic link dangling; the export must not create its target through it.
    bool outsideExists;
  };
  // Symbolic links at a game file, the manifest and the executable; a dangling link; a hard link,
  // which shares the outside file's data, so writing in place would change it; and a relative
  // link.
  const std::vector<Plant> plants = {
      {"0000.bin", [](const fs::path& p, const fs::path& o) { fs::create_symlink(o, p); }, "secret.txt", true},
      {kManifestFileName, [](const fs::path& p, const fs::path& o) { fs::create_symlink(o, p); }, "notes.txt", true},
      {kExecutableFileName, [](const fs::path& p, const fs::path& o) { fs::create_symlink(o, p); }, "run.sh", true},
      {"0005.bin", [](const fs::path& p, const fs::path& o) { fs::create_symlink(o, p); }, "new.txt", false},
      {"0006.bin", [](const fs::path& p, const fs::path& o) { fs::create_hard_link(o, p); }, "linked.txt", true},
      {"0007.bin", [](const fs::path& p, const fs::path& o) { fs::create_symlink(fs::relative(o, p.parent_path()), p); },
       "relative.txt", true},
  };
  TempDir dir;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"));
  const fs::path outside = dir.file("victim");
  const fs::path folder = dir.file("out");
  fs::create_directories(outside);
  fs::create_directories(folder);
  for (const Plant& p : plants) {
    if (p.outsideExists) test::writeFileBytes(outside / p.outsideName, textBytes("precious " + p.outsideName));
    p.plant(folder / p.name, outside / p.outsideName);
  }
  // A subfolder that is a link: the extraction writes nothing into subfolders, through a link or not.
  fs::create_directory_symlink(outside, folder / "sub");

  // Replace mode, so a folder that holds files is not by itself a reason to stop.
  exportGameFiles(image.path, folder, ExistingFiles::Replace);

  for (const Plant& p : plants) {
    SCOPED_TRACE(p.name);
    if (p.outsideExists) {
      EXPECT_EQ(test::readFileBytes(outside / p.outsideName), textBytes("precious " + p.outsideName));
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(outside / p.outsideName)));
    }
    // symlink_status does not follow links, so for the symbolic links this passes only if each was
    // replaced by a real file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / p.name)));
  }
  EXPECT_EQ(test::readFileBytes(folder / "0005.bin"), test::defaultGameFileContents(5, image.table[5].size));
  EXPECT_EQ(test::readFileBytes(folder / kExecutableFileName), image.executable);
  EXPECT_EQ(readManifest(folder)[5].size, image.table[5].size);
  EXPECT_TRUE(fs::is_symlink(folder / "sub"));
  std::size_t outsideFiles = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside)) ++outsideFiles;
  // Five files were made outside (all but new.txt); any other count means something was created
  // through a link.
  EXPECT_EQ(outsideFiles, 5u);
}

// The folder named on the command line must be a folder itself: a link, a file, a FIFO or a
// device in its place is refused without waiting and without writing anything anywhere.
TEST(ExportGameFiles, SomethingOtherThanAFolderInTheFolderPlaceIsRefused) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> make;
    // Text that the error message must contain.
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a link to a folder", [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e, f); },
       "is a symbolic link, not a folder"},
      {"a link to a folder, named with a trailing separator",
       [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e, f); }, "is a symbolic link"},
      {"a link to nothing", [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e / "none", f); },
       "is a symbolic link"},
      {"a file", [](const fs::path& f, const fs::path&) { test::writeFileBytes(f, textBytes("x")); }, "is a file"},
      {"a FIFO", [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "is a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"));
    const fs::path elsewhere = dir.file("elsewhere");
    fs::create_directory(elsewhere);
    c.make(dir.file("out"), elsewhere);
    // Under POSIX, a trailing slash makes a path lookup follow a final symbolic link, so this
    // checks that the refusal still holds.
    const fs::path named = c.name.find("trailing") != std::string::npos ? dir.file("out") / "" : dir.file("out");
    // Both modes must refuse; Replace gives no leave to write through something that is not a
    // folder.
    for (const ExistingFiles existing : {ExistingFiles::Refuse, ExistingFiles::Replace}) {
      try {
        exportGameFiles(image.path, named, existing);
        ADD_FAILURE() << "extracted";
      } catch (const platform::FileError& error) {
        EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
      }
    }
    // Nothing was written where the links lead.
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
  {
    TempDir dir;
    const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"));
    // A device in the folder's place is refused as well.
    EXPECT_THROW(exportGameFiles(image.path, "/dev/null", ExistingFiles::Replace), platform::FileError);
  }
}
#endif

// A folder where a file belongs stops the extraction with the file error; nothing is written
// into the folder in its place.
TEST(ExportGameFiles, AFolderAtAFileNameIsAnErrorNotAPlaceToWriteInto) {
  TempDir dir;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"));
  // A directory where 0003.bin would go.
  fs::create_directories(dir.file("out") / "0003.bin");
  EXPECT_THROW(exportGameFiles(image.path, dir.file("out"), ExistingFiles::Replace), platform::FileError);
  EXPECT_TRUE(fs::is_empty(dir.file("out") / "0003.bin"));
  EXPECT_FALSE(fs::exists(dir.file("out") / kManifestFileName));
  // No temporary file under the export's hidden prefix is left behind after the failure.
  for (const auto& entry : fs::directory_iterator(dir.file("out"))) {
    EXPECT_EQ(entry.path().filename().string().find(".quillmere-extract-"), std::string::npos) << entry.path();
  }
}

// A killed extraction leaves its file under the hidden name; the next one removes it, but never
// one that another extraction holds while it writes.
TEST(ExportGameFiles, RemovesTheLeftoverOfAKilledExtractionButNotAFileBeingWritten) {
  TempDir dir;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"));
  fs::create_directory(dir.file("out"));
  // A file under the hidden prefix that no extraction holds, as a killed extraction would leave.
  const fs::path leftover = dir.file("out") / ".quillmere-extract-AbC123";
  test::writeFileBytes(leftover, textBytes("half a game file"));
  // Holds a pending file under the same prefix beside 0001.bin for the whole export; it must
  // survive while the unheld leftover is removed.
  PendingFile beingWritten(dir.file("out") / "0001.bin", ".quillmere-extract-");
  exportGameFiles(image.path, dir.file("out"), ExistingFiles::Replace);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(beingWritten.path()));
}

}  // namespace
}  // namespace quill
