// A stand-in for chdman in tests, on every system (Debian has no chdman.exe for the Windows
// build). Its "CHD" is the raw image itself; it speaks chdman's command line and output, and
// QUILL_STAND_IN_MODE makes it fail, hang or show what it was given:
//   echo-arguments      prints each argument on a line of its own, then exits 0
//   read-input          prints how many bytes its standard input held
//   exit-N              exits with code N after an error line
//   fail-create         createcd prints chdman's error for a full disk and exits 1
//   hang-create         createcd shows progress, then waits forever (for Cancel)
//   audio-at-N          extractcd's sheet has an audio track 2 from sector N of the one file
//   (unset)             info, extractcd and createcd work on the raw image

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/path_text.h"
#include "platform/process.h"

namespace {

std::string option(const std::vector<std::string>& arguments, const std::string& name) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == name) return arguments[i + 1];
  }
  return "";
}

void showProgress(const char* verb) {
  for (int percent = 0; percent < 100; percent += 25) {
    std::fprintf(stderr, "%s, %d.0%% complete... (ratio=50.0%%)  \r", verb, percent);
    std::fflush(stderr);
  }
}

// Written through a stream, truncating in place, as chdman overwrites an output file that
// another process holds open. Runs of zeros are skipped, so a sparse image stays sparse.
bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(quill::platform::pathFromText(from), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "Error opening file (%s): No such file or directory\nFatal error occurred: 1\n", from.c_str());
    return false;
  }
  std::uint64_t length = 0;
  {
    std::ofstream out(quill::platform::pathFromText(to), std::ios::binary | std::ios::trunc);
    std::vector<char> block(64 * 1024);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      const auto got = static_cast<std::size_t>(in.gcount());
      if (std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got), [](char c) { return c == 0; })) {
        out.seekp(static_cast<std::streamoff>(got), std::ios::cur);
      } else {
        out.write(block.data(), static_cast<std::streamsize>(got));
      }
      length += got;
    }
    if (!out) {
      std::fprintf(stderr, "Error writing file (%s)\nFatal error occurred: 1\n", to.c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::resize_file(quill::platform::pathFromText(to), length, error);
  return !error;
}

// The first FILE of a cue sheet, beside the sheet.
std::string binOfCue(const std::string& cue) {
  std::ifstream sheet(quill::platform::pathFromText(cue));
  std::string line;
  while (std::getline(sheet, line)) {
    const auto first = line.find('"');
    const auto last = line.rfind('"');
    if (line.find("FILE") != std::string::npos && first != last) {
      return quill::platform::pathText(quill::platform::pathFromText(cue).parent_path() /
                                       quill::platform::pathFromText(line.substr(first + 1, last - first - 1)));
    }
  }
  return "";
}

// The audio track of mode audio-at-N, as chdman writes it into its sheet.
std::string audioTrack(const std::string& mode) {
  if (mode.rfind("audio-at-", 0) != 0) return "";
  const unsigned sector = static_cast<unsigned>(std::strtoul(mode.c_str() + 9, nullptr, 10));
  char index[16];
  std::snprintf(index, sizeof index, "%02u:%02u:%02u", sector / 4500, sector / 75 % 60, sector % 75);
  return std::string("  TRACK 02 AUDIO\n    INDEX 01 ") + index + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // As UTF-8 on every system (Windows hands argv over in the local code page).
  std::vector<std::string> arguments = quill::platform::commandLineArguments(argc, argv);
  arguments.erase(arguments.begin());
  const char* modeText = std::getenv("QUILL_STAND_IN_MODE");
  const std::string mode = modeText ? modeText : "";
  const std::string command = arguments.empty() ? "" : arguments[0];

  if (mode == "echo-arguments") {
    for (const std::string& argument : arguments) std::printf("%s\n", argument.c_str());
    return 0;
  }
  if (mode == "read-input") {
    std::size_t count = 0;
    while (std::getchar() != EOF) ++count;
    std::printf("%zu\n", count);
    return 0;
  }
  if (mode.rfind("exit-", 0) == 0) {
    std::fprintf(stderr, "Error: stand-in told to fail\n");
    return std::atoi(mode.c_str() + 5);
  }

  std::printf("chdman - MAME Compressed Hunks of Data (CHD) manager 0.251 (stand-in)\n");
  std::fflush(stdout);
  if (command == "info") {
    const std::string chd = option(arguments, "-i");
    std::error_code error;
    const auto size = std::filesystem::file_size(quill::platform::pathFromText(chd), error);
    if (error) {
      std::fprintf(stderr, "Error opening CHD file (%s): %s\nFatal error occurred: 1\n", chd.c_str(), error.message().c_str());
      return 1;
    }
    std::printf("Input file:   %s\nFile Version: 5\nLogical size: %llu bytes\nHunk Size:    19,584 bytes\n"
                "Compression:  cdlz (CD LZMA), cdzl (CD Deflate), cdfl (CD FLAC)\nCHD size:     %llu bytes\n",
                chd.c_str(), static_cast<unsigned long long>(size / 2352 * 2448), static_cast<unsigned long long>(size));
    return 0;
  }
  if (command == "extractcd") {
    const std::string cue = option(arguments, "-o");
    const std::string bin = option(arguments, "-ob");
    showProgress("Extracting");
    if (!copyFile(option(arguments, "-i"), bin)) return 1;
    std::ofstream(quill::platform::pathFromText(cue)) << "FILE \"" << quill::platform::pathText(quill::platform::pathFromText(bin).filename())
                       << "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n" << audioTrack(mode);
    std::fprintf(stderr, "Extraction complete                                    \n");
    return 0;
  }
  if (command == "createcd") {
    showProgress("Compressing");
    if (mode == "fail-create") {
      std::fprintf(stderr, "Error writing to file (%s): No space left on device\nFatal error occurred: 1\n",
                   option(arguments, "-o").c_str());
      return 1;
    }
    if (mode == "hang-create") {
      while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (!copyFile(binOfCue(option(arguments, "-i")), option(arguments, "-o"))) return 1;
    std::fprintf(stderr, "Compression complete ... final ratio = 50.0%%            \n");
    return 0;
  }
  std::fprintf(stderr, "Error: unknown command '%s'\n", command.c_str());
  return 1;
}
