/*
 * Converts the game's file table between its on-disc form and its entries, and reads it from
 * sector 23's user data on. The on-disc form is 1144 pairs of 8 bytes, each a little-endian first
 * sector and a signed size.
 */
#include "run/disc/game_file_table.h"

#include "platform/byte_order.h"

namespace quill {

GameFileTable::GameFileTable(std::span<const std::uint8_t, kGameFileTableSize> bytes) {
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    const std::uint8_t* entry = bytes.data() + i * kGameFileEntrySize;
    entries_[i] = GameFileEntry{getU32le(entry), getI32le(entry + 4)};
  }
}

std::array<std::uint8_t, kGameFileTableSize> GameFileTable::toBytes() const {
  std::array<std::uint8_t, kGameFileTableSize> bytes{};
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    std::uint8_t* entry = bytes.data() + i * kGameFileEntrySize;
    putU32le(entry, entries_[i].lba);
    // The size's bits are stored as they are, so a negative size read from the disc is written
    // back as the same four bytes.
    putU32le(entry + 4, static_cast<std::uint32_t>(entries_[i].size));
  }
  return bytes;
}

GameFileTable readGameFileTable(ImageFile& image) {
  std::array<std::uint8_t, kGameFileTableSize> bytes;
  image.seekToSector(kGameFileTableSector);
  image.readUserData(bytes);
  return GameFileTable(bytes);
}

}  // namespace quill
