/*
 * Writes and reads the folder's manifest, names its files, and reads whole files into memory.
 * manifestText writes a heading and then one "index sector size" line per game file, and
 * readManifest parses exactly that back into a GameFileTable. Any fault in the manifest, including
 * one that cannot be opened, becomes a TranslationError (ManifestDamaged) whose message tells the
 * user to extract again. Both readWholeFile overloads go through readOpenFile, which refuses a
 * short read.
 */
#include "translator/translation_folder.h"

#include <cstdio>
#include <sstream>

#include "platform/file.h"
#include "platform/path_text.h"

namespace quill {
namespace {

// readManifest skips every line starting with '#', so this heading is read back as an ordinary
// comment line.
constexpr const char* kManifestHeading = "# index sector size";
// Extract writes about 31 KB: a line of at most 27 characters for each game file. A manifest far
// beyond that is no manifest, and is refused by its length before it is read.
constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;

// Length must be measured by the caller before this call. A read returning fewer bytes than that
// throws rather than yielding a truncated buffer.
std::vector<std::uint8_t> readOpenFile(platform::File& file, std::uint64_t length) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (file.read(bytes) != bytes.size()) throw platform::FileError("read", file.path(), "the file shrank while it was read");
  file.close();
  return bytes;
}

// Always throws, so callers need no return path after it.
[[noreturn]] void damagedManifest(const std::filesystem::path& path, const std::string& why) {
  throw TranslationError(TranslationProblem::ManifestDamaged,
                         "The original folder's manifest '" + platform::pathText(path) + "' " + why +
                             ". Extract the original files again with patcher-cli extract.");
}

}  // namespace

std::string gameFileName(std::size_t index) {
  char name[16];
  // Pads to at least four digits, so index 12 gives "0012.bin".
  std::snprintf(name, sizeof name, "%04zu.bin", index);
  return name;
}

std::vector<std::string> translationFileNames() {
  std::vector<std::string> names{kExecutableFileName};
  for (std::size_t i = 0; i < kGameFileCount; ++i) names.push_back(gameFileName(i));
  return names;
}

std::string manifestText(const GameFileTable& table) {
  std::string text = std::string(kManifestHeading) + "\n";
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    char line[64];
    // Entry 3 at sector 250 with size 4096 gives "0003 250 4096".
    std::snprintf(line, sizeof line, "%04zu %u %d\n", i, table[i].lba, table[i].size);
    text += line;
  }
  return text;
}

GameFileTable readManifest(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kManifestFileName;
  std::vector<std::uint8_t> bytes;
  try {
    platform::File file(path, platform::OpenMode::ReadOnly);
    const std::uint64_t length = file.length();
    // Checked before any byte is read, so an oversized file is never loaded into memory.
    if (length > kMaxManifestBytes) {
      damagedManifest(path, "is " + std::to_string(length) + " bytes long, far more than a manifest of " +
                                std::to_string(kGameFileCount) + " lines");
    }
    bytes = readOpenFile(file, length);
  } catch (const platform::FileError& error) {
    // Open failures, a missing manifest among them, end up here. The TranslationError thrown
    // inside the try is not a FileError and passes this catch.
    damagedManifest(path, "cannot be read (" + error.reason() + ")");
  }
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  GameFileTable table;
  std::size_t next = 0;
  std::string line;
  // Blank and comment lines are counted too, so the number in a message matches the line in the
  // file.
  for (std::size_t number = 1; std::getline(lines, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    long long index = -1, sector = -1, size = -1;
    std::string rest;
    // Fields go into long long so negative values can be caught before the casts. Requiring index
    // == next enforces order and forbids gaps or repeats.
    if (!(fields >> index >> sector >> size) || (fields >> rest) || index != static_cast<long long>(next) ||
        sector < 0 || sector > UINT32_MAX || size < 0 || size > INT32_MAX) {
      damagedManifest(path, "has an unexpected line " + std::to_string(number) + ": \"" + line + "\"");
    }
    // A line whose index equals kGameFileCount passes the check above, and is refused here before
    // it could write past the table.
    if (next == kGameFileCount) damagedManifest(path, "lists more than " + std::to_string(kGameFileCount) + " files");
    table[next++] = GameFileEntry{static_cast<std::uint32_t>(sector), static_cast<std::int32_t>(size)};
  }
  // Too few lines, or an empty file, fails here.
  if (next != kGameFileCount) {
    damagedManifest(path, "lists " + std::to_string(next) + " files instead of " + std::to_string(kGameFileCount));
  }
  return table;
}

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path) {
  platform::File file(path, platform::OpenMode::ReadOnly);
  return readOpenFile(file, file.length());
}

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path, std::uint64_t expectedLength) {
  platform::File file(path, platform::OpenMode::ReadOnly);
  if (file.length() != expectedLength) {
    throw platform::FileError("read", path,
                              "it is " + std::to_string(file.length()) + " bytes long now, no longer " +
                                  std::to_string(expectedLength) + ": it changed while it was read");
  }
  return readOpenFile(file, expectedLength);
}

std::string entryKindName(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  switch (type) {
    case file_type::regular: return "a file";
    case file_type::directory: return "a folder";
    case file_type::symlink: return "a symbolic link";
    case file_type::block: return "a block device";
    case file_type::character: return "a character device";
    case file_type::fifo: return "a FIFO";
    case file_type::socket: return "a socket";
    // Covers file_type values without a case of their own, such as not_found and unknown.
    default: return "something other than a file";
  }
}

}  // namespace quill
