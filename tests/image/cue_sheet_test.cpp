/*
 * Tests the cue sheet reader against sheets written into temporary folders beside placeholder
 * track files. The main table checks that a sheet either resolves to the file of its one data
 * track or is refused with a CueSheetProblem whose message names the sheet path and a detail.
 * Later tests check how tracks under other FILE lines are classed by the file their name reaches,
 * how relative names are joined to the sheet's folder, and how missing or oversized sheets are
 * refused. A fault hook injects a permission error for one name to produce the Unknown class.
 */
#include "image/cue_sheet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/file_error.h"
#include "platform/path_text.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using test::TempDir;

// Copies the characters one byte each with no terminator, so a file holds exactly the string.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A sheet written as `sheetName` into a folder that holds `files`; resolving it gives `image`
// (relative to the folder) or fails with `problem`, its message naming `named`.
struct SheetCase {
  const char* name;
  std::string sheet;
  // By default the folder holds only game.bin, filled with placeholder bytes; these tests need it
  // only to exist.
  std::vector<std::string> files = {"game.bin"};
  // Set when the sheet should resolve; a case sets either this or problem, never both.
  std::optional<std::string> image;
  std::optional<CueSheetProblem> problem = std::nullopt;
  // The empty default matches any message, because find of an empty string returns 0.
  std::string named = "";
  // Varied by some cases to show that upper-case or mixed-case extensions are read as well.
  std::string sheetName = "game.cue";
};

// The smallest sheet that is accepted: one binary file holding one MODE2/2352 track whose INDEX 01
// is at 00:00:00.
const std::string kOneTrack =
    "FILE \"game.bin\" BINARY\n"
    "  TRACK 01 MODE2/2352\n"
    "    INDEX 01 00:00:00\n";

TEST(CueSheet, ResolvesTheOneDataTrackOrRefusesTheSheet) {
  // Accepted shapes come first, then one case per refusal. Examples: "two data tracks" must name
  // "tracks 1 and 3", the numbers of both MODE2 tracks. "00:00:75" is a bad time because frames
  // run from 0 to 74. "pregap stored before the data" puts INDEX 01 at 00:02:00, so the data does
  // not begin the file. The CRLF case also opens with a UTF-8 byte order mark and a lower-case
  // REM.
  const SheetCase cases[] = {
      {"quoted name", kOneTrack, {"game.bin"}, "game.bin"},
      {"unquoted name", "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", {"game.bin"},
       "game.bin"},
      {"quoted name with blanks and brackets",
       "FILE \"Tarnveil (Europe) (Track 1).bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       {"Tarnveil (Europe) (Track 1).bin"}, "Tarnveil (Europe) (Track 1).bin"},
      {"unquoted name with blanks", "FILE My Game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       {"My Game.bin"}, "My Game.bin"},
      {"lower-case keywords, tabs and CRLF",
       "\xEF\xBB\xBFrem written on Windows\r\nfile\t\"game.bin\"\tbinary\r\n\ttrack 1 mode2/2352\r\n"
       "\t\tindex 1 00:00:00\r\n",
       {"game.bin"}, "game.bin"},
      {"name in a subfolder", "FILE \"tracks/game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       {"tracks/game.bin"}, "tracks/game.bin"},
      {"upper-case sheet name", kOneTrack, {"game.bin"}, "game.bin", std::nullopt, "", "GAME.CUE"},
      {"mixed-case sheet name", kOneTrack, {"game.bin"}, "game.bin", std::nullopt, "", "Game.Cue"},
      {"audio tracks in other files beside the data track",
       "REM GENRE Game\nFILE \"Track 1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
       "FILE \"Track 2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
       "FILE \"Track 3.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n",
       {"Track 1.bin", "Track 2.bin", "Track 3.wav"}, "Track 1.bin"},
      {"audio tracks after the data track in the same file",
       "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 40:11:20\n",
       {"game.bin"}, "game.bin"},
      {"a data track that is not the first", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"game.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n",
       {"a.bin", "game.bin"}, "game.bin"},

      {"no data track", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", {"a.bin"},
       std::nullopt, CueSheetProblem::NoDataTrack, "no data track"},
      {"no track at all", "FILE \"game.bin\" BINARY\n", {"game.bin"}, std::nullopt,
       CueSheetProblem::NoDataTrack},
      {"empty sheet", "", {}, std::nullopt, CueSheetProblem::NoDataTrack},
      {"two data tracks",
       "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    INDEX 01 10:00:00\n  TRACK 03 MODE2/2352\n    INDEX 01 20:00:00\n",
       {"game.bin"}, std::nullopt, CueSheetProblem::SeveralDataTracks, "tracks 1 and 3"},
      {"MODE1/2048", "FILE \"game.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", {"game.iso"},
       std::nullopt, CueSheetProblem::UnsupportedTrackMode, "MODE1/2048"},
      {"MODE1/2352", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", {"game.bin"},
       std::nullopt, CueSheetProblem::UnsupportedTrackMode, "MODE1/2352"},
      {"MODE2/2336", "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n", {"game.bin"},
       std::nullopt, CueSheetProblem::UnsupportedTrackMode, "MODE2/2336"},
      {"CDI/2352", "FILE \"game.bin\" BINARY\nTRACK 01 CDI/2352\nINDEX 01 00:00:00\n", {"game.bin"},
       std::nullopt, CueSheetProblem::UnsupportedTrackMode, "CDI/2352"},
      {"big-endian file", "FILE \"game.bin\" MOTOROLA\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       {"game.bin"}, std::nullopt, CueSheetProblem::UnsupportedFileType, "MOTOROLA"},
      {"wave file", "FILE \"game.wav\" WAVE\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", {"game.wav"},
       std::nullopt, CueSheetProblem::UnsupportedFileType, "WAVE"},
      {"missing file", kOneTrack, {}, std::nullopt, CueSheetProblem::MissingFile, "game.bin"},
      {"file name in another case", kOneTrack, {"GAME.BIN"}, std::nullopt, CueSheetProblem::MissingFile,
       "game.bin"},
      {"file is a folder", kOneTrack, {"game.bin/inside"}, std::nullopt, CueSheetProblem::MissingFile,
       "not a regular file"},
      {"data track after audio in the same file",
       "FILE \"game.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "  TRACK 02 MODE2/2352\n    INDEX 01 03:00:00\n",
       {"game.bin"}, std::nullopt, CueSheetProblem::DataTrackNotAtStart},
      {"pregap stored before the data", "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 00 00:00:00\n"
       "INDEX 01 00:02:00\n",
       {"game.bin"}, std::nullopt, CueSheetProblem::DataTrackNotAtStart},
      {"no INDEX 01", "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\n", {"game.bin"}, std::nullopt,
       CueSheetProblem::Malformed, "INDEX 01"},
      {"TRACK before FILE", "TRACK 01 MODE2/2352\nFILE \"game.bin\" BINARY\n", {"game.bin"}, std::nullopt,
       CueSheetProblem::Malformed, "line 1"},
      {"unclosed quote", "REM\nFILE \"game.bin BINARY\n", {"game.bin"}, std::nullopt,
       CueSheetProblem::Malformed, "line 2"},
      {"FILE without a type", "FILE \"game.bin\"\n", {"game.bin"}, std::nullopt, CueSheetProblem::Malformed},
      {"TRACK without a mode", "FILE \"game.bin\" BINARY\nTRACK 01\n", {"game.bin"}, std::nullopt,
       CueSheetProblem::Malformed},
      {"INDEX with a bad time", "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:75\n",
       {"game.bin"}, std::nullopt, CueSheetProblem::Malformed, "line 3"},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // Windows finds a file whatever the case of its name.
    if (std::string_view(c.name) == "file name in another case") continue;
#endif
    TempDir dir;
    // Creates parent folders first, so "tracks/game.bin" works; "game.bin/inside" makes game.bin a
    // folder, which the "file is a folder" case needs.
    for (const std::string& file : c.files) {
      std::filesystem::create_directories(dir.file(file).parent_path());
      test::writeFileBytes(dir.file(file), bytesOf("raw sectors"));
    }
    const auto sheet = dir.file(c.sheetName);
    test::writeFileBytes(sheet, bytesOf(c.sheet));
    // Whichever way the read ends, the ASSERT in that branch fails the case if the other outcome
    // was expected.
    try {
      const auto image = readCueSheet(sheet).dataFile;
      ASSERT_TRUE(c.image) << "resolved to " << image << " instead of failing";
      EXPECT_EQ(image, dir.file(*c.image));
    } catch (const CueSheetError& error) {
      ASSERT_TRUE(c.problem) << error.what();
      EXPECT_EQ(error.problem(), *c.problem) << error.what();
      EXPECT_EQ(error.sheetPath(), sheet);
      const std::string message = error.what();
      // The message must carry the full sheet path as well as the case's detail.
      EXPECT_NE(message.find(sheet.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.named), std::string::npos) << message;
    }
  }
}

// A track under another FILE line is in the data file when that line leads to the data file,
// whatever name it gives; a file of its own, even of the same name elsewhere, or a name that leads
// nowhere is another file; one the system cannot look at stays unknown, with the system's reason.
TEST(CueSheet, TracksUnderAnotherFileLineAreJudgedByTheFileTheNameLeadsTo) {
  TempDir dir;
  test::writeFileBytes(dir.file("game.bin"), bytesOf("raw sectors"));
  // copy.bin has the same bytes as game.bin but is a separate file, so same content alone must not
  // count.
  test::writeFileBytes(dir.file("copy.bin"), bytesOf("raw sectors"));
  std::filesystem::create_directory(dir.file("other"));
  test::writeFileBytes(dir.file("other") / "game.bin", bytesOf("raw sectors"));
  // A hard link gives game.bin a second name; both names lead to one file, so its track counts as
  // in the data file.
  platform::createHardLink(dir.file("game.bin"), dir.file("second name.bin"));
  // unreadable.bin is never created. The hook reports EACCES when it is inspected, so it is
  // classed Unknown, while missing.bin, which fails to exist, is OtherFile.
  const auto unreadable = dir.file("unreadable.bin");
  struct Track {
    std::string fileName;
    TrackFile file;
  };
  // Each entry becomes its own FILE line holding one audio track, paired with the class expected
  // for it; one entry gives the data file by its absolute path.
  std::vector<Track> tracks = {
      {"game.bin", TrackFile::DataFile},
      {"./game.bin", TrackFile::DataFile},
      {"other/../game.bin", TrackFile::DataFile},
      {"second name.bin", TrackFile::DataFile},
      {platform::pathText(dir.file("game.bin")), TrackFile::DataFile},
      {"copy.bin", TrackFile::OtherFile},
      {"other/game.bin", TrackFile::OtherFile},
      {"missing.bin", TrackFile::OtherFile},
      {"game.bin/inside.bin", TrackFile::OtherFile},
      {"unreadable.bin", TrackFile::Unknown},
  };
#ifndef _WIN32  // Windows lets only privileged users make symbolic links
  // Link targets are relative to the link's folder, so link.bin reaches game.bin and dangling.bin
  // reaches a file that does not exist.
  std::filesystem::create_symlink("game.bin", dir.file("link.bin"));
  std::filesystem::create_symlink("missing.bin", dir.file("dangling.bin"));
  tracks.push_back({"link.bin", TrackFile::DataFile});
  tracks.push_back({"dangling.bin", TrackFile::OtherFile});
#endif
  std::string sheet = kOneTrack;
  // Track numbers start at 2 because kOneTrack holds track 1; the first entry, "game.bin", becomes
  // TRACK 2.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    sheet += "FILE \"" + tracks[i].fileName + "\" BINARY\n  TRACK " + std::to_string(i + 2) +
             " AUDIO\n    INDEX 01 00:00:00\n";
  }
  test::writeFileBytes(dir.file("game.cue"), bytesOf(sheet));
  // The hook applies only while it is in scope; returning nullopt lets every other operation go
  // ahead untouched.
  const platform::ScopedFaultHook hook(
      [&](platform::FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
        if (operation == platform::FileOperation::Inspect && path == unreadable) return EACCES;
        return std::nullopt;
      });

  const CueDisc disc = readCueSheet(dir.file("game.cue"));
  // One place per track in sheet order, with the data track first.
  ASSERT_EQ(disc.tracks.size(), tracks.size() + 1);
  EXPECT_EQ(disc.tracks[0].file, TrackFile::DataFile);
  std::vector<int> inDataFile;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const CueTrackPlace& track = disc.tracks[i + 1];
    SCOPED_TRACE(tracks[i].fileName);
    EXPECT_EQ(track.file, tracks[i].file);
    // A reason is kept exactly for the tracks classed Unknown and for no others.
    EXPECT_EQ(track.fileUnknownBecause.has_value(), tracks[i].file == TrackFile::Unknown);
    if (tracks[i].file == TrackFile::DataFile) inDataFile.push_back(track.number);
  }
  std::vector<int> later;
  for (const CueTrackPlace* track : disc.laterTracksInDataFile()) later.push_back(track->number);
  EXPECT_EQ(later, inDataFile) << "every track in the data file but the data track";
  // Every later track in the data file has INDEX 01 at 00:00:00, so the data track's end is
  // expected to be 0.
  EXPECT_EQ(disc.dataTrackEnd(), 0u) << "they all begin where the data track does";
  const auto unknown = disc.tracksOfUnknownFile();
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0]->fileUnknownBecause->path(), unreadable);
  // EACCES from the hook must come back as std::errc::permission_denied, together with the path
  // that failed.
  EXPECT_EQ(unknown[0]->fileUnknownBecause->code(), std::errc::permission_denied);
}

// dataTrackFileOfCueSheet works on text and a sheet path without touching the disk. The expected
// results show that the name is joined to the sheet's folder without normalizing it, so "../"
// stays in the path.
TEST(CueSheet, RelativeNamesFollowTheSheetAndAbsoluteOnesStay) {
  const std::string track = "\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
  EXPECT_EQ(dataTrackFileOfCueSheet("FILE \"game.bin\" BINARY" + track, "/discs/tarnveil/game.cue"),
            "/discs/tarnveil/game.bin");
  EXPECT_EQ(dataTrackFileOfCueSheet("FILE \"../bins/game.bin\" BINARY" + track, "/discs/cues/game.cue"),
            "/discs/cues/../bins/game.bin");
  EXPECT_EQ(dataTrackFileOfCueSheet("FILE \"/elsewhere/game.bin\" BINARY" + track, "/discs/game.cue"),
            "/elsewhere/game.bin");
  // A sheet named without a folder is in the working folder, and so is its file.
  EXPECT_EQ(dataTrackFileOfCueSheet("FILE game.bin BINARY" + track, "game.cue"), "game.bin");
}

TEST(CueSheet, UnreadableOrOversizedSheetIsRefusedWithItsPath) {
  TempDir dir;
  const auto missing = dir.file("missing.cue");
  try {
    // A sheet that cannot be opened throws the platform's FileError, not CueSheetError.
    readCueSheet(missing);
    FAIL() << "a missing sheet was accepted";
  } catch (const platform::FileError& error) {
    EXPECT_EQ(error.path(), missing);
  }

  // A disc image renamed .cue is not read into memory as text.
  const auto oversized = dir.file("image.cue");
  std::string text = kOneTrack;
  // Pads with newlines to one byte over the limit. Blank lines keep the sheet otherwise valid, so
  // only its size can cause the refusal, which is reported as Malformed.
  text.resize(kMaxCueSheetSize + 1, '\n');
  test::writeFileBytes(oversized, bytesOf(text));
  test::writeFileBytes(dir.file("game.bin"), bytesOf("raw sectors"));
  try {
    readCueSheet(oversized);
    FAIL() << "an oversized sheet was accepted";
  } catch (const CueSheetError& error) {
    EXPECT_EQ(error.problem(), CueSheetProblem::Malformed);
    EXPECT_NE(std::string(error.what()).find(oversized.string()), std::string::npos);
  }
  // Cutting to exactly kMaxCueSheetSize removes one newline; the sheet is then accepted, so the
  // limit itself is allowed.
  text.resize(kMaxCueSheetSize);
  test::writeFileBytes(oversized, bytesOf(text));
  EXPECT_EQ(readCueSheet(oversized).dataFile, dir.file("game.bin")) << "the largest sheet allowed";
}

}  // namespace
}  // namespace quill
