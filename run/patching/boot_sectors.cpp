#include "run/patching/boot_sectors.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "run/files/bounded_unpacking.h"
#include "run/disc/disc_layout.h"

namespace quill {
namespace {

// Sector 22 loses the 48-byte record at 96; the 180 bytes after it move up, and the README.PDF
// record is written behind them.
constexpr std::size_t kDroppedRecordOffset = 96;
constexpr std::size_t kDroppedRecordSize = 48;
constexpr std::size_t kMovedRecordsSize = 180;
constexpr std::size_t kReadmeRecordOffset = kDroppedRecordOffset + kMovedRecordsSize;  // 276
constexpr std::size_t kReadmeRecordSize = 60;

// The README.PDF directory record. Its extent (bytes 2..9) and data length (bytes 10..17), both
// both-endian, are filled in.
constexpr std::array<std::uint8_t, kReadmeRecordSize> kReadmeRecordTemplate = {
    0x3C, 0x00,                                      // record length 60, no extended attributes
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // extent, both-endian
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // data length, both-endian
    0x07, 0x0C, 0x18, 0x09, 0x36, 0x06, 0x24,        // recorded year byte 7, 12-24 09:54:06, UTC+9
    0x00, 0x00, 0x00,                                // ordinary file, not interleaved
    0x01, 0x00, 0x00, 0x01,                          // volume sequence number 1, both-endian
    0x0C, 'R', 'E', 'A', 'D', 'M', 'E', '.', 'P', 'D', 'F', ';', '1',
    0x00,                                            // pad: the identifier's length is even
    0x00, 0x00, 0x00, 0x00,                          // XA owner group and user
    0x0D, 0x55,                                      // XA attributes: r-x for all, Mode 2 Form 1
    'X', 'A', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};   // XA signature, file number 0, reserved
constexpr std::size_t kReadmeExtentFieldOffset = 2;
constexpr std::size_t kReadmeSizeFieldOffset = 10;

using UserData = std::array<std::uint8_t, kUserDataSize>;

// An ISO 9660 both-endian field: the value little-endian, then big-endian.
void putBothEndianU32(std::uint8_t* field, std::uint32_t value) {
  putU32le(field, value);
  putU32be(std::span<std::uint8_t, 4>(field + 4, 4), value);
}

void writeReadmeRecord(UserData& rootDirectory, std::uint32_t readmeSize) {
  std::uint8_t* record = rootDirectory.data() + kReadmeRecordOffset;
  std::memcpy(record, kReadmeRecordTemplate.data(), kReadmeRecordSize);
  putBothEndianU32(record + kReadmeExtentFieldOffset, kReadmeSector);
  putBothEndianU32(record + kReadmeSizeFieldOffset, readmeSize);
}

}  // namespace

RootDirectoryData rewrittenRootDirectory(const CheckedRelease& release) {
  UserData rootDirectory = release.rootDirectory;
  std::memmove(rootDirectory.data() + kDroppedRecordOffset,
               rootDirectory.data() + kDroppedRecordOffset + kDroppedRecordSize, kMovedRecordsSize);
  writeReadmeRecord(rootDirectory, release.readmeRecord.readmeSize);
  return rootDirectory;
}

void alterBootSectors(RunTarget& target, const PatchData& patch, const CheckedRelease& release,
                      const platform::CancelToken* cancel) {
  const UserData rootDirectory = rewrittenRootDirectory(release);

  ReadmeStream readme(patch, release.readmeRecord, cancel);
  target.writeSectorsFrom("readme", kReadmeSector, readme.length(),
                          [&](std::span<std::uint8_t> piece) { readme.read(piece); });
  // One sector, so it ends its record (submode 0x89).
  target.writeSectors(kRootDirectoryPieceName, kRootDirectorySector, rootDirectory);
  // Each cleared sector is a record of its own.
  const std::vector<std::uint8_t> zeros(std::size_t{kClearedSectorCount} * kUserDataSize, 0);
  target.writeRecordSectors("cleared", kClearedFirstSector, zeros);
}

void alterBootSectors(ImageFile& image, const PatchData& patch, const CheckedRelease& release) {
  ImageTarget target(image);
  alterBootSectors(target, patch, release);
}

}  // namespace quill
