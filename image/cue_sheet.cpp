/*
 * Turns the text of a .cue sheet into a CueDisc that names the one patchable data track, its file,
 * and where every track begins. CueSheetParser walks the text line by line, keeping only FILE,
 * TRACK and INDEX lines as CueFile and CueTrack records. readCueDisc then checks those records in
 * a fixed order: number of data tracks, mode, file type, INDEX 01, start of file. It throws
 * CueSheetError at the first failure. readCueSheet adds the file-system side: it reads the sheet
 * under a size limit, requires the data file to be a regular file, and only then lets
 * lookAtTrackFiles decide which other tracks share that file.
 */
#include "image/cue_sheet.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/sector_layout.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace quill {

namespace {

// The one track mode the patch works on: Mode 2 sectors stored whole.
const std::string kPatchableTrackMode = "MODE2/" + std::to_string(kRawSectorSize);
// readCueDisc counts any track whose mode is not exactly this upper-case word as a data track, so
// an unknown mode counts as a data track too.
constexpr std::string_view kAudioTrackMode = "AUDIO";
constexpr std::string_view kRawFileType = "BINARY";
// parse strips it once at the very start, so a sheet saved with a byte order mark still has FILE
// as its first word.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr int kFirstSectorIndex = 1;  // INDEX 01 marks where a track's own sectors begin

// Each char goes through unsigned char because std::toupper needs a value in that range; bytes
// above 0x7F in UTF-8 names would otherwise be negative.
std::string upperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

// Only space and tab separate words; a '\r' inside a line is not blank, and parse strips only a
// trailing one.
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits off the first blank-separated word of the text.
std::string_view takeWord(std::string_view& text) {
  // Both sides are trimmed, so "  01  MODE2/2352 " yields "01" and leaves "MODE2/2352" in text; an
  // empty text yields an empty word, which callers treat as missing.
  text = trim(text);
  std::size_t end = 0;
  while (end < text.size() && !isBlank(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text = trim(text.substr(end));
  return word;
}

// Accepts only a whole run of decimal digits: from_chars fails on empty text or int overflow, the
// end check rejects trailing characters as in "01x", and the sign check rejects a minus (except
// "-0").
std::optional<int> parseNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// mm:ss:ff as a count of frames, at the disc's frames per second and seconds per minute.
std::optional<int> parseFrames(std::string_view text) {
  constexpr int framesPerSecond = static_cast<int>(kFramesPerSecond);
  constexpr int secondsPerMinute = static_cast<int>(kSecondsPerMinute);
  // Both colons must be present; without the first, second stays npos too. A third colon leaves
  // "3:4" as the frames text, which parseNumber rejects.
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto minutes = parseNumber(text.substr(0, first));
  const auto seconds = parseNumber(text.substr(first + 1, second - first - 1));
  const auto frames = parseNumber(text.substr(second + 1));
  // If the constants are 60 and 75, "01:02:03" passes these bounds and gives (1*60+2)*75+3 = 4653
  // frames; "00:60:00" fails on seconds.
  if (!minutes || !seconds || !frames || *seconds >= secondsPerMinute || *frames >= framesPerSecond ||
      *minutes > 99) {
    return std::nullopt;
  }
  return (*minutes * secondsPerMinute + *seconds) * framesPerSecond + *frames;
}

// The type is upper-cased so that comparing it with BINARY ignores case; the name is kept exactly
// as written.
struct CueFile {
  std::string name;
  std::string type;  // upper case
};

// file indexes files_ at the FILE line the track follows; firstInFile is true when no earlier
// TRACK came under that same FILE line.
struct CueTrack {
  int number = 0;
  std::string mode;  // upper case
  std::size_t file = 0;
  bool firstInFile = false;
  std::optional<int> firstSectorFrame;  // from INDEX 01
  std::optional<int> firstFrame;        // the lowest index: the pregap's INDEX 00 where there is one
};

// Used once per sheet: parse fills files_ and tracks_ in sheet order. It holds a reference to the
// sheet path, so that path must outlive the parser.
class CueSheetParser {
 public:
  explicit CueSheetParser(const std::filesystem::path& sheetPath) : sheetPath_(sheetPath) {}

  void parse(std::string_view text) {
    if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
    while (!text.empty()) {
      ++lineNumber_;
      // Splits on '\n' and drops one trailing '\r', so LF and CRLF sheets both work and a last
      // line without a newline is still parsed. Blank lines are counted too, so error line numbers
      // match the file.
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      parseLine(line);
    }
  }

  const std::vector<CueFile>& files() const { return files_; }
  const std::vector<CueTrack>& tracks() const { return tracks_; }

  // Public so readCueDisc can report its own judgements as CueSheetError with the same sheet path.
  [[noreturn]] void fail(CueSheetProblem problem, const std::string& detail) const {
    throw CueSheetError(problem, sheetPath_, detail);
  }

 private:
  [[noreturn]] void malformed(const std::string& what) const {
    fail(CueSheetProblem::Malformed, "line " + std::to_string(lineNumber_) + ": " + what);
  }

  void parseLine(std::string_view line) {
    std::string_view rest = line;
    // Commands are compared case-insensitively; an empty line gives an empty command and matches
    // nothing.
    const std::string command = upperCase(takeWord(rest));
    if (command == "FILE") {
      parseFile(rest);
    } else if (command == "TRACK") {
      parseTrack(rest);
    } else if (command == "INDEX") {
      parseIndex(rest);
    }
    // REM, TITLE, PERFORMER, FLAGS, PREGAP and the rest say nothing about where the data lies.
  }

  // FILE "name with spaces.bin" BINARY, or FILE name.bin BINARY.
  void parseFile(std::string_view rest) {
    std::string_view name;
    std::string_view type;
    if (rest.starts_with('"')) {
      // The name ends at the next quote and whatever follows is the type: `FILE "a b.bin" BINARY`
      // gives "a b.bin" and "BINARY".
      const std::size_t closing = rest.find('"', 1);
      if (closing == std::string_view::npos) malformed("the FILE name has no closing quote");
      name = rest.substr(1, closing - 1);
      type = trim(rest.substr(closing + 1));
    } else {
      // An unquoted name may still hold blanks: the type is the last word.
      const std::size_t lastBlank = rest.find_last_of(" \t");
      if (lastBlank != std::string_view::npos) {
        name = trim(rest.substr(0, lastBlank));
        type = rest.substr(lastBlank + 1);
      }
    }
    if (name.empty()) malformed("FILE needs a file name and a file type");
    // Blanks in the type can only come after a quoted name, as in `FILE "a.bin" BINARY extra`.
    if (type.empty() || type.find_first_of(" \t") != std::string_view::npos) {
      malformed("FILE needs one file type after its name");
    }
    files_.push_back({std::string(name), upperCase(type)});
    // The next TRACK is then marked as the first one in this file.
    trackInFile_ = false;
  }

  // TRACK 01 MODE2/2352
  void parseTrack(std::string_view rest) {
    if (files_.empty()) malformed("TRACK comes before any FILE");
    const auto number = parseNumber(takeWord(rest));
    const std::string mode = upperCase(takeWord(rest));
    // rest must be empty, so extra words after the mode are rejected.
    if (!number || mode.empty() || !rest.empty()) malformed("TRACK needs a number and a mode");
    tracks_.push_back({*number, mode, files_.size() - 1, !trackInFile_, std::nullopt, std::nullopt});
    trackInFile_ = true;
  }

  // INDEX 01 00:00:00
  void parseIndex(std::string_view rest) {
    if (tracks_.empty()) malformed("INDEX comes before any TRACK");
    const auto number = parseNumber(takeWord(rest));
    const auto frame = parseFrames(takeWord(rest));
    if (!number || !frame || !rest.empty()) malformed("INDEX needs a number and a time mm:ss:ff");
    CueTrack& track = tracks_.back();
    // A repeated INDEX 01 overwrites the earlier one. Every index number feeds firstFrame, which
    // keeps the lowest time: INDEX 00 at 02:58:00 before INDEX 01 at 03:00:00 makes firstFrame the
    // 02:58:00 frame.
    if (*number == kFirstSectorIndex) track.firstSectorFrame = *frame;
    track.firstFrame = std::min(track.firstFrame.value_or(*frame), *frame);
  }

  const std::filesystem::path& sheetPath_;
  int lineNumber_ = 0;
  bool trackInFile_ = false;
  std::vector<CueFile> files_;
  std::vector<CueTrack> tracks_;
};

// A file the sheet names: a relative name is taken from the sheet's folder.
std::filesystem::path fileOfSheet(std::string_view name, const std::filesystem::path& sheetPath) {
  const std::filesystem::path path = platform::pathFromText(name);  // a cue sheet is UTF-8 text
  // A bare sheet name has an empty parent path, so the data name then stays relative to the
  // working directory.
  return path.is_absolute() ? path : sheetPath.parent_path() / path;
}

// Joins track numbers as "1, 2 and 3"; two give "1 and 2", and one gives just its number.
std::string trackList(const std::vector<const CueTrack*>& tracks) {
  std::string list;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (i > 0) list += i + 1 == tracks.size() ? " and " : ", ";
    list += std::to_string(tracks[i]->number);
  }
  return list;
}

}  // namespace

// The message ends with a period, so details are written without one.
CueSheetError::CueSheetError(CueSheetProblem problem, std::filesystem::path sheetPath,
                             const std::string& detail)
    : std::runtime_error("Cannot use the cue sheet '" + platform::pathText(sheetPath) + "': " + detail + "."),
      problem_(problem),
      sheetPath_(std::move(sheetPath)) {}

// Compares positions with dataTrack rather than modes. It also includes tracks that
// lookAtTrackFiles found under other FILE lines.
std::vector<const CueTrackPlace*> CueDisc::laterTracksInDataFile() const {
  std::vector<const CueTrackPlace*> later;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (i != dataTrack && tracks[i].file == TrackFile::DataFile) later.push_back(&tracks[i]);
  }
  return later;
}

std::vector<const CueTrackPlace*> CueDisc::tracksOfUnknownFile() const {
  std::vector<const CueTrackPlace*> unknown;
  for (const CueTrackPlace& track : tracks) {
    if (track.file == TrackFile::Unknown) unknown.push_back(&track);
  }
  return unknown;
}

// The lowest first frame among the later tracks, used directly as a sector number. Later tracks at
// 260000 and 300000 give 260000; tracks without an INDEX are skipped, so the result is none if no
// later track has one.
std::optional<std::uint64_t> CueDisc::dataTrackEnd() const {
  std::optional<std::uint64_t> end;
  for (const CueTrackPlace* track : laterTracksInDataFile()) {
    if (track->firstSector) end = std::min(end.value_or(*track->firstSector), *track->firstSector);
  }
  return end;
}

std::vector<std::string> describeTracks(const CueDisc& disc, std::uint64_t dataFileSectors) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    const CueTrackPlace& track = disc.tracks[i];
    std::string line = "Track " + std::to_string(track.number) + ": " + track.mode;
    if (i == disc.dataTrack) {
      // The end is clamped to the file's length. With the next track at 260000 in a 300000-sector
      // file, this prints "sectors 0 to 259999"; an empty file prints "0 to 0".
      const std::uint64_t end = std::min(disc.dataTrackEnd().value_or(dataFileSectors), dataFileSectors);
      line += ", the data track, sectors 0 to " + std::to_string(end == 0 ? 0 : end - 1) + " of '" + track.fileName + "'";
    } else if (track.firstSector) {
      line += ", from sector " + std::to_string(*track.firstSector) + " of '" + track.fileName + "', not read";
    } else {
      line += ", in '" + track.fileName + "', not read";
    }
    lines.push_back(line);
  }
  return lines;
}

CueDisc readCueDisc(std::string_view sheetText, const std::filesystem::path& sheetPath) {
  CueSheetParser parser(sheetPath);
  parser.parse(sheetText);

  std::vector<const CueTrack*> dataTracks;
  for (const CueTrack& track : parser.tracks()) {
    if (track.mode != kAudioTrackMode) dataTracks.push_back(&track);
  }
  // The checks run in this order, so a sheet with both several data tracks and a wrong mode
  // reports several data tracks.
  if (dataTracks.empty()) parser.fail(CueSheetProblem::NoDataTrack, "it has no data track");
  if (dataTracks.size() > 1) {
    const std::string detail = "it has several data tracks (tracks " + trackList(dataTracks) +
                               "); only a disc with one " + kPatchableTrackMode + " track can be patched";
    parser.fail(CueSheetProblem::SeveralDataTracks, detail);
  }
  const CueTrack& track = *dataTracks.front();
  const CueFile& file = parser.files()[track.file];
  if (track.mode != kPatchableTrackMode) {
    const std::string detail =
        "its data track is " + track.mode + "; only a " + kPatchableTrackMode + " track can be patched";
    parser.fail(CueSheetProblem::UnsupportedTrackMode, detail);
  }
  if (file.type != kRawFileType) {
    const std::string detail = "its data track's file '" + file.name + "' is of type " + file.type +
                               ", not " + std::string(kRawFileType);
    parser.fail(CueSheetProblem::UnsupportedFileType, detail);
  }
  if (!track.firstSectorFrame) {
    parser.fail(CueSheetProblem::Malformed, "track " + std::to_string(track.number) + " has no INDEX 01");
  }
  // The track must be the first under its FILE line, with INDEX 01 at 00:00:00. A pregap INDEX 00
  // at 0 with INDEX 01 at 00:02:00 in the same file is therefore rejected.
  if (!track.firstInFile || *track.firstSectorFrame != 0) {
    parser.fail(CueSheetProblem::DataTrackNotAtStart,
                "its data track does not begin at the start of '" + file.name + "'");
  }

  CueDisc disc;
  disc.sheetPath = sheetPath;
  disc.dataFile = fileOfSheet(file.name, sheetPath);
  for (const CueTrack& each : parser.tracks()) {
    // Found by address, since track points into parser.tracks().
    if (&each == &track) disc.dataTrack = disc.tracks.size();
    const std::string& name = parser.files()[each.file].name;
    const std::optional<std::uint64_t> first =
        each.firstFrame ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*each.firstFrame)) : std::nullopt;
    disc.tracks.push_back({.number = each.number,
                           .mode = each.mode,
                           .fileName = name,
                           .filePath = fileOfSheet(name, sheetPath),
                           .file = each.file == track.file ? TrackFile::DataFile : TrackFile::OtherFile,
                           .fileUnknownBecause = std::nullopt,
                           .firstSector = first});
  }
  return disc;
}

void lookAtTrackFiles(CueDisc& disc) {
  for (CueTrackPlace& track : disc.tracks) {
    if (track.file == TrackFile::DataFile) continue;  // under the data track's own FILE line
    // A FileError is stored per track, so one unreachable name does not stop the others from being
    // looked at; other exception types propagate.
    try {
      track.file =
          platform::sameFile(track.filePath, disc.dataFile) ? TrackFile::DataFile : TrackFile::OtherFile;
    } catch (const platform::FileError& error) {
      track.file = TrackFile::Unknown;
      track.fileUnknownBecause = error;
    }
  }
}

std::filesystem::path dataTrackFileOfCueSheet(std::string_view sheetText, const std::filesystem::path& sheetPath) {
  // The whole sheet is judged, so every readCueDisc error can be thrown even though only the path
  // is returned.
  return readCueDisc(sheetText, sheetPath).dataFile;
}

CueDisc readCueSheet(const std::filesystem::path& path) {
  platform::File sheet(path, platform::OpenMode::ReadOnly);
  const std::uint64_t length = sheet.length();
  // Checked before allocating, so a large file given the wrong name is refused without being read.
  if (length > kMaxCueSheetSize) {
    throw CueSheetError(CueSheetProblem::Malformed, path,
                        "it is " + std::to_string(length) + " bytes long, too long for a cue sheet");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  // Keeps only the bytes read actually returned.
  bytes.resize(sheet.read(bytes));
  sheet.close();

  // Text errors are thrown here, before any file is looked at.
  CueDisc disc = readCueDisc(std::string(bytes.begin(), bytes.end()), path);
  const std::filesystem::path image = disc.dataFile;
  platform::PathKind kind;
  try {
    // A failure to inspect the path is reported as MissingFile, carrying the system's reason.
    kind = platform::pathKind(image);
  } catch (const platform::FileError& error) {
    throw CueSheetError(CueSheetProblem::MissingFile, path,
                        "its data track's file '" + platform::pathText(image) + "' cannot be reached: " + error.reason());
  }
  if (kind == platform::PathKind::Missing) {
    throw CueSheetError(CueSheetProblem::MissingFile, path,
                        "its data track's file '" + platform::pathText(image) + "' does not exist");
  }
  if (kind != platform::PathKind::RegularFile) {
    throw CueSheetError(CueSheetProblem::MissingFile, path,
                        "its data track's file '" + platform::pathText(image) + "' is not a regular file");
  }
  // Reached only once the data file is known to be a regular file.
  lookAtTrackFiles(disc);
  return disc;
}

}  // namespace quill
