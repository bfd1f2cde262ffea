#pragma once
// A synthetic, release-like raw image for tests, benchmarks and the demo: an ISO 9660 volume
// whose root directory (sector 22), sectors 916..948 and executable (sectors 28..914) have their
// checksums forged to the values the release checks expect, the game's file table at sectors
// 23..27, and the numbered game files. Unused sectors are left as holes, so a full-size image
// costs little disk. Never a real game image.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "run/disc/disc_layout.h"
#include "run/disc/game_file_table.h"

namespace quill::test {

// Deterministic contents of game file `index` with `size` bytes.
std::vector<std::uint8_t> defaultGameFileContents(std::size_t index, std::int32_t size);

struct SyntheticImageOptions {
  // Sizes of the 1144 game files; the default is small (a few sectors each).
  std::array<std::int32_t, kGameFileCount> sizes = smallGameFileSizes();
  // Contents of each game file; must return exactly `size` bytes.
  std::function<std::vector<std::uint8_t>(std::size_t index, std::int32_t size)> contents =
      defaultGameFileContents;
  std::uint32_t file0Sector = 950;             // file 0 stays in place
  std::uint32_t stayingFilesSector = 150'000;  // files 142..160 stay in place from here
  // Each release check can be left failing.
  bool forgeSector22 = true;
  bool forgeSectors916 = true;
  bool forgeExecutable = true;

  static std::array<std::int32_t, kGameFileCount> smallGameFileSizes();
};

struct SyntheticImage {
  std::filesystem::path path;
  GameFileTable table;                  // as written into sectors 23..27
  std::vector<std::uint8_t> executable; // user data of sectors 28..914
  std::vector<std::uint8_t> rootDirectory;  // user data of sector 22
};

SyntheticImage writeSyntheticImage(const std::filesystem::path& path,
                                   const SyntheticImageOptions& options = {});

// Damages an image's file table as a crafted or corrupt release would: the table written back into
// sectors 23..27 with game file `index` given another place or size.
void rewriteTableEntry(const std::filesystem::path& imagePath, GameFileTable table, std::size_t index,
                       GameFileEntry entry);

// A cue sheet beside the image, for tools that read raw images through one.
std::filesystem::path writeCueSheet(const std::filesystem::path& imagePath);

}  // namespace quill::test
