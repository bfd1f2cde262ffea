/*
 * Tests exportGameFiles, which copies an image's executable and each game file into a folder,
 * writes a manifest beside them and returns how many files and bytes it wrote. The written bytes
 * are checked against the synthetic image, and readManifest must give back every table entry's lba
 * and size. Two cases refuse to export: a folder that already holds files, unless
 * ExistingFiles::Replace is passed, and an image whose file table points outside it. Both are
 * refused before anything is written. rewriteTableEntry damages one table entry in an image so
 * that the second of these cases can be built.
 */
#include "run/game_file_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/image_file.h"
#include "image/sector_writer.h"
#include "run/translation_folder.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ExportGameFiles, WritesTheExecutableEveryGameFileAndTheManifest) {
  TempDir dir;
  test::SyntheticImageOptions options;
  // Game file 500 is made empty, so one of the files exported has zero bytes.
  options.sizes[500] = 0;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"), options);
  const ExportSummary summary = exportGameFiles(image.path, dir.file("out"), ExistingFiles::Refuse);
  // One file for each game file plus one for the executable; the empty file 500 is still counted.
  EXPECT_EQ(summary.fileCount, kGameFileCount + 1);

  EXPECT_EQ(test::readFileBytes(dir.file("out") / kExecutableFileName), image.executable);
  // The expected byte count starts with the executable's bytes, and each game file's table size is
  // added to it; file 500 adds 0.
  std::uint64_t bytes = image.executable.size();
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(test::readFileBytes(dir.file("out") / gameFileName(i)),
              test::defaultGameFileContents(i, image.table[i].size));
    // The table's size is signed, so it is widened before it is added to the unsigned 64-bit
    // total.
    bytes += static_cast<std::uint64_t>(image.table[i].size);
  }
  EXPECT_EQ(summary.byteCount, bytes);
  const GameFileTable manifest = readManifest(dir.file("out"));
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    EXPECT_EQ(manifest[i].lba, image.table[i].lba);
    EXPECT_EQ(manifest[i].size, image.table[i].size);
  }
  // Names are the index padded with zeros to four digits, then ".bin": 7 gives "0007.bin".
  EXPECT_EQ(gameFileName(7), "0007.bin");
  EXPECT_EQ(gameFileName(1143), "1143.bin");
}

TEST(ExportGameFiles, RefusesAFolderThatHoldsFilesUnlessToldToReplaceThem) {
  TempDir dir;
  const test::SyntheticImage image = test::writeSyntheticImage(dir.file("image.bin"));
  fs::create_directory(dir.file("out"));
  // The folder gets one name the export would write and one it never writes, so the test can tell
  // what Replace overwrites from what it leaves.
  test::writeFileBytes(dir.file("out") / "0001.bin", std::vector<std::uint8_t>{1, 2, 3});
  test::writeFileBytes(dir.file("out") / "notes.txt", std::vector<std::uint8_t>{'n'});
  try {
    exportGameFiles(image.path, dir.file("out"), ExistingFiles::Refuse);
    FAIL() << "a folder that holds files was written into";
  } catch (const TranslationError& error) {
    EXPECT_EQ(error.problem(), TranslationProblem::FolderNotEmpty);
    EXPECT_NE(std::string(error.what()).find("--force"), std::string::npos);
  }
  // The refusal comes before any write: the old 0001.bin keeps its three bytes, and no manifest
  // exists.
  EXPECT_EQ(test::readFileBytes(dir.file("out") / "0001.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fs::exists(dir.file("out") / kManifestFileName));

  // With Replace, 0001.bin takes the image's contents, while notes.txt is no game file name and
  // stays.
  exportGameFiles(image.path, dir.file("out"), ExistingFiles::Replace);
  EXPECT_EQ(test::readFileBytes(dir.file("out") / "0001.bin"), test::defaultGameFileContents(1, image.table[1].size));
  EXPECT_TRUE(fs::exists(dir.file("out") / "notes.txt"));
}

// The table rewritten in the image, with game file `index` given another place or size.
void rewriteTableEntry(const fs::path& imagePath, GameFileTable table, std::size_t index, GameFileEntry entry) {
  // The table is taken by value, so the caller's copy keeps the undamaged entry.
  table[index] = entry;
  ImageFile image(imagePath);
  const auto bytes = table.toBytes();
  writeBufferAsSectors(image, kGameFileTableSector, bytes);
  image.close();
}

TEST(ExportGameFiles, RefusesAnImageWhoseFileTablePointsOutsideItBeforeWritingAnything) {
  struct Case {
    std::string name;
    std::function<void(const test::SyntheticImage&)> damage;
  };
  const std::vector<Case> cases = {
      {"last file cut off", [](const test::SyntheticImage& image) {
         // The image is cut 1000 bytes into the sector where file 1143 starts, so that file's data
         // runs past the end.
         fs::resize_file(image.path, std::uint64_t{image.table[1143].lba} * kRawSectorSize + 1000);
       }},
      {"a file placed past the end", [](const test::SyntheticImage& image) {
         // An lba of 4,000,000,000 still fits in 32 bits, but its byte offset, multiplied by
         // kRawSectorSize, does not.
         rewriteTableEntry(image.path, image.table, 300, {4'000'000'000u, 100});
       }},
      {"a negative size", [](const test::SyntheticImage& image) {
         rewriteTableEntry(image.path, image.table, 12, {image.table[12].lba, -5});
       }},
      {"an image that ends inside the executable", [](const test::SyntheticImage& image) {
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
      EXPECT_NE(std::string(error.what()).find(image.path.string()), std::string::npos) << error.what();
    }
    // The output folder is never created, so all these checks run before the first write.
    EXPECT_FALSE(fs::exists(dir.file("out")));
  }
}

}  // namespace
}  // namespace quill
