/*
 * Finds and drives the chdman program as a child process, and reads its text output. Chdman::run
 * starts it, gathers its output while looking at cancellation between reads, reports progress from
 * its percent lines, and turns a failed exit into ChdmanError with the error lines found in the
 * output. info, extractCd and createCd build the arguments for one chdman command each.
 * parseChdInfo reads the hunk size, sizes and codecs from "info" output, and createCd can then
 * pass these back to make a new CHD like an old one.
 */
#include "run/source/chdman.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/child_process.h"
#include "platform/path_text.h"
#include "run/outcome/run_error.h"

namespace quill {
namespace {

// How long each read of the child's output is given, and so roughly how often cancellation is
// looked at while chdman runs.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
// chdman's output beyond its banner and a few lines is progress: keep only its end.
constexpr std::size_t kKeptOutput = 64 * 1024;
// The text that follows a progress figure, as in "42.7% complete".
constexpr std::string_view kPercentMark = "% complete";

#ifdef _WIN32
constexpr const char* kChdmanName = "chdman.exe";
#else
constexpr const char* kChdmanName = "chdman";
constexpr const char* kDebianGamesFolder = "/usr/games";  // where mame-tools puts chdman
#endif

// Lowers bytes one by one through unsigned char, since std::tolower is undefined for negative char
// values.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// chdman's lines: progress ends its lines with a carriage return, the rest with a line feed.
std::vector<std::string_view> outputLines(std::string_view output) {
  // Splits on both CR and LF, so a progress line ending in CR counts as a line of its own. Blank
  // and whitespace-only pieces are dropped.
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const std::size_t end = output.find_first_of("\r\n");
    const std::string_view line = trim(output.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return lines;
}

// "19,584 bytes" as 19584.
std::optional<std::uint64_t> parseGroupedNumber(std::string_view text) {
  // Commas are skipped and the first other non-digit ends the number: "19,584 bytes" gives
  // "19584". With no digits, or a value too large for 64 bits, the result is nullopt.
  std::string digits;
  for (char c : trim(text)) {
    if (c == ',') continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    digits += c;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The value of "Name:   value" among the lines, if there.
std::optional<std::string_view> field(const std::vector<std::string_view>& lines, std::string_view name) {
  for (std::string_view line : lines) {
    // The colon must follow the name directly: "Hunk Size:  19,584 bytes" matches "Hunk Size", but
    // "Hunk Size :" would not.
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      return trim(line.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

ChdmanError::ChdmanError(std::string operation, std::filesystem::path path, std::string message)
    : std::runtime_error("chdman could not " + operation + " '" + platform::pathText(path) + "': " + message),
      operation_(std::move(operation)),
      path_(std::move(path)),
      message_(std::move(message)) {}

// Joins the codecs with commas for chdman's -c option, as in "cdlz,cdzl", and gives "none" when
// there are none.
std::string ChdInfo::codecArgument() const {
  if (codecs.empty()) return "none";
  std::string argument;
  for (const std::string& codec : codecs) argument += (argument.empty() ? "" : ",") + codec;
  return argument;
}

ChdInfo parseChdInfo(std::string_view output) {
  const std::vector<std::string_view> lines = outputLines(output);
  ChdInfo info;
  const auto hunk = field(lines, "Hunk Size");
  const auto hunkBytes = hunk ? parseGroupedNumber(*hunk) : std::nullopt;
  // A hunk size is required and must be neither zero nor above 32 bits; the sizes after it fall
  // back to 0 when missing or unreadable.
  if (!hunkBytes || *hunkBytes == 0 || *hunkBytes > UINT32_MAX) {
    throw std::runtime_error("chdman's description of the CHD gives no hunk size");
  }
  info.hunkBytes = static_cast<std::uint32_t>(*hunkBytes);
  if (const auto logical = field(lines, "Logical size")) info.logicalBytes = parseGroupedNumber(*logical).value_or(0);
  if (const auto size = field(lines, "CHD size")) info.fileBytes = parseGroupedNumber(*size).value_or(0);
  // "cdlz (CD LZMA), cdzl (CD Deflate), cdfl (CD FLAC)", or "none".
  std::string_view codecs = field(lines, "Compression").value_or("none");
  // Each comma-separated entry is cut at its first space: "cdlz (CD LZMA), cdzl (CD Deflate)"
  // gives cdlz and cdzl. "none" in any case adds nothing, so codecs stays empty.
  while (!codecs.empty()) {
    const std::size_t comma = codecs.find(',');
    std::string_view part = trim(codecs.substr(0, comma));
    part = part.substr(0, part.find(' '));
    if (!part.empty() && lowerCase(part) != "none") info.codecs.emplace_back(part);
    if (comma == std::string_view::npos) break;
    codecs.remove_prefix(comma + 1);
  }
  return info;
}

std::optional<double> lastProgressPercent(std::string_view output) {
  // Only the last mark counts. Digits and dots are walked back from it, so "... 42.7% complete"
  // gives 42.7, clamped to the range 0 to 100.
  const std::size_t mark = output.rfind(kPercentMark);
  if (mark == std::string_view::npos) return std::nullopt;
  std::size_t start = mark;
  while (start > 0 && (std::isdigit(static_cast<unsigned char>(output[start - 1])) || output[start - 1] == '.')) --start;
  double percent = 0;
  const auto [end, error] = std::from_chars(output.data() + start, output.data() + mark, percent);
  // No digits before the mark, or text that from_chars does not read in full, gives nullopt rather
  // than 0.
  if (start == mark || error != std::errc() || end != output.data() + mark) return std::nullopt;
  return std::clamp(percent, 0.0, 100.0);
}

// Keeps each line that mentions "error" in any case, except chdman's closing error-number line. A
// line already contained in the text is skipped, and the rest are joined with spaces. With none,
// the last output line stands in, and with no output at all a fixed phrase does.
std::string chdmanFailureText(std::string_view output) {
  const std::vector<std::string_view> lines = outputLines(output);
  std::string text;
  for (std::string_view line : lines) {
    const std::string lower = lowerCase(line);
    // "Fatal error occurred: 1" only gives chdman's own error number.
    if (lower.find("error") == std::string::npos || lower.starts_with("fatal error occurred")) continue;
    if (text.find(line) != std::string::npos) continue;  // chdman repeats its error at the end
    text += (text.empty() ? "" : " ") + std::string(line);
  }
  if (text.empty() && !lines.empty()) text = lines.back();
  return text.empty() ? "it ended without saying why" : text;
}

// Folders are listed in this order: on Windows the program's own folder first, then the PATH, then
// on other systems /usr/games last.
std::optional<Chdman> Chdman::find() {
  std::vector<std::filesystem::path> folders;
#ifdef _WIN32
  folders.push_back(platform::programFolder());
#endif
  const std::vector<std::filesystem::path> path = platform::searchPath();
  folders.insert(folders.end(), path.begin(), path.end());
#ifndef _WIN32
  folders.emplace_back(kDebianGamesFolder);
#endif
  const auto program = platform::findExecutable(kChdmanName, folders);
  if (!program) return std::nullopt;
  return Chdman(*program);
}

std::string Chdman::run(const std::vector<std::string>& arguments, const std::string& operation,
                        const std::filesystem::path& path, const ChdmanWatch& watch) const {
  // Output is kept in a rolling buffer: once it passes 128 KiB it is cut back to its last 64 KiB,
  // so the error lines near the end survive a long progress stream.
  platform::ChildProcess child(program_, arguments);
  std::string output;
  std::optional<double> shown;
  while (true) {
    // On cancellation the child is ended and waited for before Cancelled is thrown.
    if (watch.cancelled && watch.cancelled()) {
      child.terminate();
      child.wait();
      throw RunError(RunResultKind::Cancelled, "");
    }
    const std::optional<std::string> piece = child.readOutput(kWatchInterval);
    // No piece ends the loop. An empty piece goes round again, so cancellation is looked at after
    // every read.
    if (!piece) break;
    if (piece->empty()) continue;
    output += *piece;
    if (output.size() > 2 * kKeptOutput) output.erase(0, output.size() - kKeptOutput);
    // The percent is parsed from the new piece only. The callback fires when it differs from the
    // last one reported, and the last one seen is kept when a piece has none.
    const std::optional<double> percent = lastProgressPercent(*piece);
    if (percent && percent != shown && watch.progress) watch.progress(*percent);
    shown = percent ? percent : shown;
  }
  const platform::ChildExit how = child.wait();
  // Looked at again after the exit, so a cancellation near the end is reported as Cancelled rather
  // than as chdman's failure.
  if (watch.cancelled && watch.cancelled()) throw RunError(RunResultKind::Cancelled, "");
  if (!how.succeeded()) {
    std::string message = chdmanFailureText(output);
    // A child ended by a signal gets the signal's number appended to the failure text.
    if (how.bySignal) message += " (it was ended by signal " + std::to_string(how.code) + ")";
    throw ChdmanError(operation, path, message);
  }
  // chdman's last word is "complete" rather than 100%.
  if (watch.progress && shown != 100.0) watch.progress(100.0);
  return output;
}

ChdInfo Chdman::info(const std::filesystem::path& chd, const ChdmanWatch& watch) const {
  const std::string output = run({"info", "-i", platform::pathText(chd)}, "read", chd, watch);
  try {
    // A parse failure is rethrown as ChdmanError for the "read" operation, so callers handle one
    // error type for this CHD.
    return parseChdInfo(output);
  } catch (const std::runtime_error& error) {
    throw ChdmanError("read", chd, error.what());
  }
}

void Chdman::extractCd(const std::filesystem::path& chd, const std::filesystem::path& cue, const std::filesystem::path& bin,
                       const ChdmanWatch& watch) const {
  run({"extractcd", "-i", platform::pathText(chd), "-o", platform::pathText(cue), "-ob", platform::pathText(bin)},
      "extract", chd, watch);
}

void Chdman::createCd(const std::filesystem::path& cue, const std::filesystem::path& chd, const ChdInfo& like,
                      unsigned processors, const ChdmanWatch& watch) const {
  // Uses the old CHD's codecs, with at least one processor (0 becomes 1). -f lets chdman overwrite
  // an existing output file.
  std::vector<std::string> arguments = {"createcd", "-i", platform::pathText(cue), "-o", platform::pathText(chd), "-f",
                                        "-c", like.codecArgument(), "-np", std::to_string(std::max(1u, processors))};
  // The hunk size is passed only when known: a default ChdInfo has 0, and chdman then chooses its
  // own.
  if (like.hunkBytes != 0) {
    arguments.push_back("-hs");
    arguments.push_back(std::to_string(like.hunkBytes));
  }
  run(arguments, "compress", chd, watch);
}

}  // namespace quill
