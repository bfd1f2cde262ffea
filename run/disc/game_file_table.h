#pragma once
// The game's own file table: one (first sector, size) entry per game file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image_file.h"
#include "run/disc/disc_layout.h"

namespace quill {

struct GameFileEntry {
  std::uint32_t lba;  // first sector
  std::int32_t size;  // length in bytes
};

class GameFileTable {
 public:
  GameFileTable() = default;
  explicit GameFileTable(std::span<const std::uint8_t, kGameFileTableSize> bytes);

  const GameFileEntry& operator[](std::size_t index) const { return entries_[index]; }
  GameFileEntry& operator[](std::size_t index) { return entries_[index]; }

  std::array<std::uint8_t, kGameFileTableSize> toBytes() const;

 private:
  std::array<GameFileEntry, kGameFileCount> entries_{};
};

// Reads the table from sectors 23 to 27 of the image: the one reader of it. Sectors past the end
// of the image read as zeros; judgeFileTable says whether the table fits the image.
GameFileTable readGameFileTable(ImageFile& image);

}  // namespace quill
