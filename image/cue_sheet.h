#pragma once
// A .cue sheet names the files of a disc and the tracks in them. The patch works on the raw data
// track alone, so a sheet is only a way to find that file: the BINARY file holding the disc's one
// MODE2/2352 data track, from its first sector. Audio tracks beside it are left alone.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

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

// True when the name ends in ".cue", in any case.
bool isCueSheetPath(const std::filesystem::path& path);

// The data track's file named by the sheet's text. Relative names are taken relative to the
// sheet's folder; the file's existence is not checked here. Throws CueSheetError.
std::filesystem::path dataTrackFileOfCueSheet(std::string_view sheetText,
                                              const std::filesystem::path& sheetPath);

// The image to patch for a path the user gave: a .cue sheet's data track file, which must exist,
// or the path itself when it is not a sheet. Throws CueSheetError, or platform::FileError when the
// sheet cannot be read.
std::filesystem::path resolveImagePath(const std::filesystem::path& path);

}  // namespace quill
