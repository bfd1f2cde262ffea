#pragma once
// The game's own file table: 1144 entries of 8 bytes (first sector, size) stored as user data
// from sector 23 on: 9152 bytes, so sectors 23 to 26 and the first 960 bytes of sector 27.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quill {

constexpr std::uint32_t kGameFileTableSector = 23;
constexpr std::size_t kGameFileCount = 1144;
constexpr std::size_t kGameFileEntrySize = 8;
constexpr std::size_t kGameFileTableSize = kGameFileCount * kGameFileEntrySize;  // 9152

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

}  // namespace quill
