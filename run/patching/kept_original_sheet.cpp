/*
 * Writes a copy of a disc's cue sheet that names a kept data file in place of the data track's
 * file. fileLine splits a FILE line into its lead, name and type, so the rewritten line keeps the
 * lead and the type exactly as written. sheetNamingKeptDataFile passes every other byte through
 * unchanged, including line ends and a leading byte order mark. writeKeptOriginalSheet reads the
 * sheet whole, rewrites it, creates the new sheet, gives it the sheet's permissions and syncs it.
 */
#include "run/patching/kept_original_sheet.h"

#include <cctype>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/file.h"
#include "platform/path_text.h"

namespace quill {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

// The comparison ignores case, so "file" and "File" also match; any word that is not four
// characters long fails at once.
bool isFileCommand(std::string_view word) {
  if (word.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(word[i])) != "FILE"[i]) return false;
  }
  return true;
}

// A FILE line's name and what follows it, as the sheet reader takes them apart.
struct FileLine {
  std::string_view lead;  // blanks, FILE and the blanks after it
  std::string_view name;
  std::string_view type;  // the file type, with the blanks before it
};

// Gives nothing for a line that is not a FILE line, has no name, has an unclosed quote, or has an
// unquoted name with no type word after it.
std::optional<FileLine> fileLine(std::string_view line) {
  const std::size_t start = line.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return std::nullopt;
  // find_first_of gives npos when the word runs to the line's end, and min turns that into the
  // line's length.
  const std::size_t wordEnd = std::min(line.find_first_of(kBlanks, start), line.size());
  if (!isFileCommand(line.substr(start, wordEnd - start))) return std::nullopt;
  const std::size_t nameStart = line.find_first_not_of(kBlanks, wordEnd);
  if (nameStart == std::string_view::npos) return std::nullopt;
  FileLine parts{line.substr(0, nameStart), {}, {}};
  std::string_view rest = line.substr(nameStart);
  if (rest.starts_with('"')) {
    const std::size_t closing = rest.find('"', 1);
    if (closing == std::string_view::npos) return std::nullopt;
    parts.name = rest.substr(1, closing - 1);
    // After a quoted name, the type is everything past the closing quote, including any blanks
    // before it.
    parts.type = rest.substr(closing + 1);
  } else {
    // An unquoted name may hold blanks: the type is the last word.
    const std::size_t trimmedEnd = rest.find_last_not_of(kBlanks) + 1;
    // For example, the rest "my game.bin BINARY" has its last blank at 11, so the name is "my
    // game.bin" and the type is " BINARY".
    const std::size_t lastBlank = rest.substr(0, trimmedEnd).find_last_of(kBlanks);
    if (lastBlank == std::string_view::npos) return std::nullopt;
    const std::size_t nameEnd = rest.substr(0, lastBlank).find_last_not_of(kBlanks) + 1;
    parts.name = rest.substr(0, nameEnd);
    parts.type = rest.substr(nameEnd);
  }
  return parts;
}

}  // namespace

std::string sheetNamingKeptDataFile(std::string_view sheetText, const CueDisc& disc,
                                    const std::filesystem::path& keptFileName) {
  const std::string& dataFileName = disc.tracks.at(disc.dataTrack).fileName;
  // The kept file's name, in the folder the sheet gives for the data track's file, written with
  // the sheet's own separators.
  const std::size_t folderEnd = dataFileName.find_last_of("/\\");
  // For example, "disc/game.bin" with the kept name "game.orig.bin" gives "disc/game.orig.bin".
  const std::string keptName = (folderEnd == std::string::npos ? std::string() : dataFileName.substr(0, folderEnd + 1)) +
                               platform::pathText(keptFileName);
  std::string text;
  text.reserve(sheetText.size() + keptFileName.native().size());
  // The mark is copied ahead of the loop so that the first line still begins with FILE for
  // fileLine.
  if (sheetText.starts_with(kByteOrderMark)) {
    text += kByteOrderMark;
    sheetText.remove_prefix(kByteOrderMark.size());
  }
  while (!sheetText.empty()) {
    const std::size_t end = sheetText.find('\n');
    std::string_view line = sheetText.substr(0, end);
    std::string_view lineEnd = end == std::string_view::npos ? std::string_view() : sheetText.substr(end, 1);
    sheetText = end == std::string_view::npos ? std::string_view() : sheetText.substr(end + 1);
    // The CR is stripped so that it cannot end up in the name or type, and it is restored as part
    // of the line end.
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
      lineEnd = end == std::string_view::npos ? "\r" : "\r\n";
    }
    const std::optional<FileLine> file = fileLine(line);
    // The names are compared exactly, including case, as the sheet writes them.
    if (file && file->name == dataFileName) {
      text += file->lead;
      text += '"';
      text += keptName;
      text += '"';
      text += file->type;
    } else {
      text += line;
    }
    text += lineEnd;
  }
  return text;
}

void writeKeptOriginalSheet(const CueDisc& disc, const std::filesystem::path& keptSheet,
                            const std::filesystem::path& keptDataFile) {
  platform::File sheet(disc.sheetPath, platform::OpenMode::ReadOnly);
  const std::uint64_t length = sheet.length();
  if (length > kMaxCueSheetSize) {
    throw CueSheetError(CueSheetProblem::Malformed, disc.sheetPath,
                        "it is " + std::to_string(length) + " bytes long, too long for a cue sheet");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  // The buffer is shrunk to the number of bytes actually read, so a short read rewrites only those
  // bytes.
  bytes.resize(sheet.read(bytes));

  const std::string text = sheetNamingKeptDataFile(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), disc, keptDataFile.filename());
  platform::File kept(keptSheet, platform::OpenMode::CreateExclusive);
  kept.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // The kept sheet may be read by whoever could read the sheet: made private, it takes the sheet's mode.
  kept.copyPermissionsFrom(sheet);
  sheet.close();
  // The data is synced before the close, so the new sheet is on the disk once this function
  // returns.
  kept.syncData();
  kept.close();
}

}  // namespace quill
