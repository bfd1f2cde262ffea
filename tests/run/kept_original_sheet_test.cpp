// The kept original's own cue sheet: the data track's FILE line names the kept file, nothing else
// changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/cue_sheet.h"
#include "platform/file_error.h"
#include "run/patching/kept_original_sheet.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

// Each case goes through both directions: the rewritten text must match byte for byte, and, read
// back as a sheet, it must describe the same disc with only its data file renamed.
TEST(KeptOriginalSheet, NamesTheKeptDataFileAndLeavesEveryOtherLine) {
  const struct {
    const char* name;
    std::string sheet;
    std::string expected;
  } cases[] = {
      {"quoted name",
       "FILE \"Tarnveil.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
       "FILE \"Tarnveil.orig.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"},
      {"unquoted name with a blank, lower-case command, no last line end",
       "file Tarnveil disc.bin  binary\r\nTRACK 01 MODE2/2352\r\nINDEX 01 00:00:00",
       "file \"Tarnveil.orig.bin\"  binary\r\nTRACK 01 MODE2/2352\r\nINDEX 01 00:00:00"},
      {"byte order mark, comments and an audio track in a file of its own",
       "\xEF\xBB\xBFREM made by a ripper\nFILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
       "FILE \"game (Track 2).bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       "\xEF\xBB\xBFREM made by a ripper\nFILE \"Tarnveil.orig.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
       "FILE \"game (Track 2).bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"},
      {"data file in a folder below the sheet",
       "FILE \"bins/game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       "FILE \"bins/Tarnveil.orig.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
      {"audio after the data track in the same file: the one FILE line changes",
       "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 50:00:00\n",
       "FILE \"Tarnveil.orig.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 50:00:00\n"},
  };
  // The cases pin down what the rewrite keeps: quoting is added only to the name it writes, the
  // command's case and the blanks after the name stay, CRLF and a missing last line end stay, a
  // folder before the name stays, and a FILE line for another track stays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sheet's own path is the base for resolving the data file, so the kept sheet is read at a
    // path in the same folder to make the two data files comparable.
    const CueDisc disc = readCueDisc(c.sheet, "/discs/Tarnveil.cue");
    EXPECT_EQ(sheetNamingKeptDataFile(c.sheet, disc, "Tarnveil.orig.bin"), c.expected);
    // The kept sheet is a sheet of the same disc, with the kept file as its data file.
    const CueDisc kept = readCueDisc(c.expected, "/discs/Tarnveil.orig.cue");
    EXPECT_EQ(kept.dataFile.filename(), "Tarnveil.orig.bin");
    // Same folder: for "bins/game.bin" this holds only because the rewrite kept the "bins/"
    // prefix.
    EXPECT_EQ(kept.dataFile.parent_path(), disc.dataFile.parent_path());
    // The audio tracks, whether in their own file or after the data track in the same file, must
    // survive as tracks.
    EXPECT_EQ(kept.tracks.size(), disc.tracks.size());
  }
}

TEST(KeptOriginalSheet, IsWrittenBesideTheSheetAndNeverOverAnotherFile) {
  test::TempDir dir;
  // CRLF line ends, so the byte comparison below shows they are carried into the written sheet.
  const std::string sheet = "FILE \"Tarnveil.bin\" BINARY\r\nTRACK 01 MODE2/2352\r\nINDEX 01 00:00:00\r\n";
  test::writeFileBytes(dir.file("Tarnveil.cue"), std::vector<std::uint8_t>(sheet.begin(), sheet.end()));
  const CueDisc disc = readCueDisc(sheet, dir.file("Tarnveil.cue"));

  writeKeptOriginalSheet(disc, dir.file("Tarnveil.orig.cue"), dir.file("Tarnveil.orig.bin"));
  const std::string expected = "FILE \"Tarnveil.orig.bin\" BINARY\r\nTRACK 01 MODE2/2352\r\nINDEX 01 00:00:00\r\n";
  EXPECT_EQ(test::readFileBytes(dir.file("Tarnveil.orig.cue")), std::vector<std::uint8_t>(expected.begin(), expected.end()));

  // A file that has the name already is left alone.
  EXPECT_THROW(writeKeptOriginalSheet(disc, dir.file("Tarnveil.orig.cue"), dir.file("other.bin")), platform::FileError);
  EXPECT_EQ(test::readFileBytes(dir.file("Tarnveil.orig.cue")), std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

#ifndef _WIN32
// The kept sheet is as readable as the sheet was, not private to the run that wrote it.
TEST(KeptOriginalSheet, TakesTheSheetsMode) {
  namespace fs = std::filesystem;
  // The private 0600 is included, so the result must match the sheet's mode exactly, whether that
  // mode is wider or narrower.
  for (const fs::perms mode : {fs::perms(0644), fs::perms(0640), fs::perms(0600)}) {
    test::TempDir dir;
    const std::string sheet = "FILE \"Tarnveil.bin\" BINARY\r\nTRACK 01 MODE2/2352\r\nINDEX 01 00:00:00\r\n";
    test::writeFileBytes(dir.file("Tarnveil.cue"), std::vector<std::uint8_t>(sheet.begin(), sheet.end()));
    fs::permissions(dir.file("Tarnveil.cue"), mode);
    writeKeptOriginalSheet(readCueDisc(sheet, dir.file("Tarnveil.cue")), dir.file("Tarnveil.orig.cue"),
                           dir.file("Tarnveil.orig.bin"));
    EXPECT_EQ(fs::status(dir.file("Tarnveil.orig.cue")).permissions(), mode);
  }
}
#endif

}  // namespace
}  // namespace quill
