#pragma once
// chdman, MAME's tool for CHD images, run as a child process: what a CHD holds (`info`), its CD
// written out as a cue sheet and a raw image (`extractcd`), and a raw image compressed into a new
// CHD (`createcd`). The run never reads the CHD format itself. chdman is found when it is needed:
// beside the program, on the PATH, or where Debian's mame-tools puts it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// What the user is told when chdman is not there.
#ifdef _WIN32
inline constexpr const char* kChdmanMissingMessage =
    "A CHD image is patched through chdman, MAME's CHD tool, and chdman.exe was found neither beside this "
    "program nor on the PATH. Put chdman.exe (from MAME's Windows release) beside this program, or convert "
    "the image to a .cue and .bin with chdman and patch those.";
#else
inline constexpr const char* kChdmanMissingMessage =
    "A CHD image is patched through chdman, MAME's CHD tool, and chdman was not found on the PATH. Install it "
    "(on Debian and Ubuntu: sudo apt install mame-tools), or convert the image to a .cue and .bin with chdman "
    "and patch those.";
#endif

// chdman ended with a failure: what it was doing, on which file, and chdman's own words.
class ChdmanError : public std::runtime_error {
 public:
  ChdmanError(std::string operation, std::filesystem::path path, std::string message);
  const std::string& operation() const { return operation_; }  // "read", "extract", "compress"
  const std::filesystem::path& path() const { return path_; }
  const std::string& message() const { return message_; }

 private:
  std::string operation_;
  std::filesystem::path path_;
  std::string message_;
};

// What createcd needs to make a CHD like an existing one.
struct ChdInfo {
  std::vector<std::string> codecs;  // "cdlz", "cdzl", "cdfl"; empty for an uncompressed CHD
  std::uint32_t hunkBytes = 0;
  std::uint64_t logicalBytes = 0;   // frames of 2448 bytes (2352 and the subcode)
  std::uint64_t fileBytes = 0;      // the CHD's own size
  std::string codecArgument() const;  // "cdlz,cdzl,cdfl", or "none"
};

// chdman's `info` output read; throws std::runtime_error when it lacks the hunk size.
ChdInfo parseChdInfo(std::string_view output);

// The last percentage in chdman's progress output ("Compressing, 53.1% complete..."), if any.
std::optional<double> lastProgressPercent(std::string_view output);

// The words of a failed chdman to show the user: its error lines, or its last line.
std::string chdmanFailureText(std::string_view output);

// How a call is watched: `cancelled` is asked a few times a second (true ends chdman and waits
// for it, then throws RunError Cancelled); `progress` is told each new percentage.
struct ChdmanWatch {
  std::function<bool()> cancelled;
  std::function<void(double percent)> progress;
};

class Chdman {
 public:
  explicit Chdman(std::filesystem::path program) : program_(std::move(program)) {}

  // chdman beside the program, on the PATH, or in /usr/games; nothing when it is in none.
  static std::optional<Chdman> find();

  const std::filesystem::path& program() const { return program_; }

  ChdInfo info(const std::filesystem::path& chd, const ChdmanWatch& watch) const;
  // Writes the CD as `cue` and one raw `bin` (neither may exist).
  void extractCd(const std::filesystem::path& chd, const std::filesystem::path& cue, const std::filesystem::path& bin,
                 const ChdmanWatch& watch) const;
  // Compresses the CD of `cue` into `chd` (overwritten in place) with the codecs and hunk size of
  // `like`, on `processors` processors.
  void createCd(const std::filesystem::path& cue, const std::filesystem::path& chd, const ChdInfo& like,
                unsigned processors, const ChdmanWatch& watch) const;

 private:
  // Runs chdman to its end; gives its output. A failure throws ChdmanError(operation, path).
  std::string run(const std::vector<std::string>& arguments, const std::string& operation,
                  const std::filesystem::path& path, const ChdmanWatch& watch) const;

  std::filesystem::path program_;
};

}  // namespace quill
