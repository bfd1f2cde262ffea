#pragma once
// A .cue sheet names the files of a disc and the tracks in them. The patch works on the raw data
// track alone: the BINARY file holding the disc's one MODE2/2352 data track, from its first
// sector. Audio tracks beside it are left alone, and the sheet says where those that share the
// data track's file begin, so that a run never writes into them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_error.h"

namespace quill {

// Why a sheet cannot lead to an image.
enum class CueSheetProblem {
  Malformed,             // a line the sheet format does not allow here, or a sheet too large
  NoDataTrack,           // audio tracks only, or no track at all
  SeveralDataTracks,     // a mixed-mode disc with more than one data track
  UnsupportedTrackMode,  // a data track that is not MODE2/2352 (MODE1/2048, MODE2/2336, ...)
  UnsupportedFileType,   // the data track's file is not a raw BINARY file (MOTOROLA, WAVE, ...)
  DataTrackNotAtStart,   // the data track does not begin at the first byte of its file
  MissingFile,           // the data track's file does not exist or is not a regular file
};

class CueSheetError : public std::runtime_error {
 public:
  CueSheetError(CueSheetProblem problem, std::filesystem::path sheetPath, const std::string& detail);

  CueSheetProblem problem() const { return problem_; }
  const std::filesystem::path& sheetPath() const { return sheetPath_; }

 private:
  CueSheetProblem problem_;
  std::filesystem::path sheetPath_;
};

// A sheet larger than this is not a sheet (a disc image given the wrong name, say).
constexpr std::size_t kMaxCueSheetSize = 64 * 1024;

// The data track's file named by the sheet's text. Relative names are taken relative to the
// sheet's folder; the file's existence is not checked here. Throws CueSheetError.
std::filesystem::path dataTrackFileOfCueSheet(std::string_view sheetText,
                                              const std::filesystem::path& sheetPath);

// Whether a track's sectors are in the data track's file. A file is judged by what it is (its
// device and inode, or volume and file index), never by its name: "./game.bin", a link to it and
// a second name of it all lead into the data track's file.
enum class TrackFile {
  DataFile,   // under the data track's own FILE line, or under another that leads to the same file
  OtherFile,  // a file of its own, or a name that leads to no file
  Unknown,    // the system could not tell which file the name leads to
};

// One track of a sheet, and where its sectors begin in its file.
struct CueTrackPlace {
  int number = 0;
  std::string mode;      // upper case: MODE2/2352, AUDIO, ...
  std::string fileName;  // as the sheet names it
  std::filesystem::path filePath;  // that name, a relative one taken from the sheet's folder
  TrackFile file = TrackFile::OtherFile;
  // Why the system could not tell, when `file` is Unknown.
  std::optional<platform::FileError> fileUnknownBecause;
  // The track's first sector in its file: its pregap (INDEX 00) where the file holds one, else
  // INDEX 01. None when the sheet gives no index.
  std::optional<std::uint64_t> firstSector;
};

// What a sheet says of the disc: the data track's file and every track in sheet order.
struct CueDisc {
  std::filesystem::path sheetPath;
  std::filesystem::path dataFile;
  std::size_t dataTrack = 0;  // index into tracks
  std::vector<CueTrackPlace> tracks;

  // The other tracks in the data track's file, in sheet order: a run must not reach them. They
  // follow the data track there, which begins the file, wherever the sheet lists them.
  std::vector<const CueTrackPlace*> laterTracksInDataFile() const;
  // The tracks whose file the system could not tell from the data track's, in sheet order.
  std::vector<const CueTrackPlace*> tracksOfUnknownFile() const;
  // One past the data track's last sector in its file: where the next track there begins, or
  // none when the data track runs to the end of its file.
  std::optional<std::uint64_t> dataTrackEnd() const;
};

// One line per track for a report: "Track 1: MODE2/2352, the data track, sectors 0 to 259999 of
// 'disc.bin'", "Track 2: AUDIO, from sector 260000 of 'disc.bin', not read". `dataFileSectors` is
// the length of the data track's file in sectors.
std::vector<std::string> describeTracks(const CueDisc& disc, std::uint64_t dataFileSectors);

// The whole judgement of a sheet's text; dataTrackFileOfCueSheet is its data file. Throws
// CueSheetError. It looks at no file: only the tracks under the data track's FILE line are known
// to be in the data file; the others are OtherFile until lookAtTrackFiles has looked.
CueDisc readCueDisc(std::string_view sheetText, const std::filesystem::path& sheetPath);

// Settles which file each track under another FILE line is in: DataFile when its file is the data
// track's file, Unknown (with the system's reason) when the system cannot tell. Throws nothing.
void lookAtTrackFiles(CueDisc& disc);

// Reads the sheet at `sheetPath` whole: its data track's file must exist and be a regular file,
// and every track's file is looked at (lookAtTrackFiles). Throws CueSheetError, or
// platform::FileError when the sheet cannot be read.
CueDisc readCueSheet(const std::filesystem::path& sheetPath);

}  // namespace quill
