/*
 * Builds a raw disc image on disk for tests: an ISO 9660 primary descriptor, set terminator and
 * both path tables, a root directory with CD-ROM XA records, the game file table, a random
 * executable, a run of random sectors, SYSTEM.CNF and each game file's contents.
 * writeSyntheticImage first lays out the file table with placeGroup and checks that each group
 * fits its region. It then encodes each user-data block into a raw sector through writeSector or
 * writeBufferAsSectors, and finally sets the file length to the volume size. All bytes come from
 * seeded Xorshift streams, so the same options give the same image. rewriteTableEntry and
 * writeCueSheet work on an image that has already been written.
 */
#include "support/synthetic_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "image/image_file.h"
#include "image/sector_checksum.h"
#include "image/sector_encoder.h"
#include "image/sector_writer.h"
#include "platform/byte_order.h"
#include "platform/file.h"
#include "support/checksum_forge.h"

namespace quill::test {
namespace {

// Fixed ISO 9660 places: the primary descriptor at 16 with its terminator right after it, then the
// little-endian and big-endian copies of the path table. SYSTEM.CNF sits at 949, one past the
// sector that PAD.BIN names (948).
constexpr std::uint32_t kPrimaryVolumeDescriptorSector = 16;
constexpr std::uint32_t kTerminatorSector = 17;
constexpr std::uint32_t kLittleEndianPathTableSector = 18;
constexpr std::uint32_t kBigEndianPathTableSector = 19;
constexpr std::uint32_t kSystemCnfSector = 949;
// Written as the first bytes of sector 949; its length is also the size that the root directory
// records for SYSTEM.CNF.
constexpr std::string_view kSystemCnf =
    "BOOT = cdrom:\\BOOTPRG.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";

// A small deterministic generator: the same seed gives the same bytes on every machine.
class Xorshift {
 public:
  // Adding 1 means seed 0 gives state 1 rather than the all-zero state, which xorshift can never
  // leave.
  explicit Xorshift(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // Each call runs the 13/7/17 shift-xor step on the 64-bit state and returns bits 24..31 of the
  // new state.
  std::uint8_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint8_t>(state_ >> 24);
  }

 private:
  std::uint64_t state_;
};

// A fresh generator for each call, so a given (count, seed) always yields the same bytes, and a
// shorter count yields a prefix of a longer one.
std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint64_t seed) {
  Xorshift random(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& byte : bytes) byte = random.next();
  return bytes;
}

// The 8-byte both-byte-order form that ISO 9660 uses: the value little-endian at at[0..3], then
// big-endian at at[4..7].
void putBothEndian32(std::uint8_t* at, std::uint32_t value) {
  putU32le(at, value);
  putU32be(std::span<std::uint8_t, 4>(at + 4, 4), value);
}

// The 16-bit counterpart in 4 bytes, little-endian then big-endian; for example 0x0800 becomes 00
// 08 08 00.
void putBothEndian16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Fills the fixed-width field with spaces, then copies the text over its start; text longer than
// the field is cut to fieldSize bytes.
void putText(std::uint8_t* at, std::size_t fieldSize, std::string_view text) {
  std::memset(at, ' ', fieldSize);
  std::memcpy(at, text.data(), std::min(fieldSize, text.size()));
}

// An ISO 9660 directory record, with CD-ROM XA system use when xa is set. Gives its length.
std::size_t putDirectoryRecord(std::uint8_t* at, std::uint32_t extent, std::uint32_t size,
                               bool isDirectory, std::string_view identifier, bool xa,
                               std::size_t extraSystemUse = 0) {
  // An identifier of even length gets one zero pad byte, so the system-use area starts at an even
  // offset. For example, "SYSTEM.CNF;1" (12 bytes) with xa gives 33 + 12 + 1 + 14 = 60 bytes.
  const std::size_t padding = identifier.size() % 2 == 0 ? 1 : 0;
  const std::size_t length = 33 + identifier.size() + padding + (xa ? 14 : 0) + extraSystemUse;
  // The whole record is zeroed first, so unset fields and the pad byte are 0; the caller must have
  // length bytes free at at.
  std::memset(at, 0, length);
  at[0] = static_cast<std::uint8_t>(length);
  putBothEndian32(at + 2, extent);
  putBothEndian32(at + 10, size);
  const std::uint8_t date[7] = {98, 3, 14, 12, 0, 0, 36};  // 1998-03-14 12:00:00 UTC+9
  std::memcpy(at + 18, date, sizeof date);
  at[25] = isDirectory ? 0x02 : 0x00;
  putBothEndian16(at + 28, 1);
  at[32] = static_cast<std::uint8_t>(identifier.size());
  std::memcpy(at + 33, identifier.data(), identifier.size());
  // The 14-byte XA area follows the identifier and pad: bytes 0..3 stay zero, bytes 4..5 hold the
  // attributes and bytes 6..7 the "XA" signature.
  if (xa) {
    std::uint8_t* systemUse = at + 33 + identifier.size() + padding;
    systemUse[4] = isDirectory ? 0x8D : 0x0D;  // permissions, plus Mode 2 Form 1 (and directory)
    systemUse[5] = 0x55;
    systemUse[6] = 'X';
    systemUse[7] = 'A';
  }
  return length;
}

using UserData = std::array<std::uint8_t, kUserDataSize>;

void writeSector(ImageFile& image, std::uint32_t sector, const UserData& data,
                 std::uint8_t submode = kSubmodeEndOfFile) {
  SectorBytes raw;
  // Encodes the user data into a raw sector for this sector number and submode, then writes it at
  // that sector's place in the image.
  encodeSector(raw, data, sector, submode);
  image.seekToSector(sector);
  image.write(raw);
}

// Uses the ISO 9660 offsets: type 1, "CD001" and version 1; the system and volume identifiers; the
// volume size in sectors; set size and sequence number 1; the block size; the path table size and
// both locations; and the 34-byte root record at 156.
UserData primaryVolumeDescriptor(std::uint32_t volumeSectors) {
  UserData pvd{};
  pvd[0] = 1;
  std::memcpy(&pvd[1], "CD001", 5);
  pvd[6] = 1;
  putText(&pvd[8], 32, "PLAYSTATION");
  putText(&pvd[40], 32, "TARNVEIL");
  putBothEndian32(&pvd[80], volumeSectors);
  putBothEndian16(&pvd[120], 1);
  putBothEndian16(&pvd[124], 1);
  putBothEndian16(&pvd[128], static_cast<std::uint16_t>(kUserDataSize));
  putBothEndian32(&pvd[132], 10);  // one path table record: the root
  putU32le(&pvd[140], kLittleEndianPathTableSector);
  putU32be(std::span<std::uint8_t, 4>(&pvd[148], 4), kBigEndianPathTableSector);
  putDirectoryRecord(&pvd[156], kRootDirectorySector, kUserDataSize, true, std::string_view("\0", 1), false);
  // The identifier area from 190 up to the dates is filled with spaces first, then the application
  // identifier at 574 is written over it.
  for (std::size_t field = 190; field < 813; ++field) pvd[field] = ' ';
  putText(&pvd[574], 128, "PLAYSTATION");
  // Each of the four dates is sixteen ASCII '0' digits followed by a zero time-zone byte.
  for (std::size_t date : {813u, 830u, 847u, 864u}) {
    std::memset(&pvd[date], '0', 16);
    pvd[date + 16] = 0;
  }
  pvd[881] = 1;
  std::memcpy(&pvd[1024], "CD-XA001", 8);
  return pvd;
}

// One path-table record for the root: identifier length 1, the root directory's extent, parent
// number 1 and identifier byte 0. The multi-byte fields use the requested byte order, and the
// record is 10 bytes, matching the size given in the descriptor.
UserData pathTable(bool bigEndian) {
  UserData table{};
  table[0] = 1;  // identifier length
  if (bigEndian) {
    putU32be(std::span<std::uint8_t, 4>(&table[2], 4), kRootDirectorySector);
    table[7] = 1;
  } else {
    putU32le(&table[2], kRootDirectorySector);
    table[6] = 1;
  }
  return table;
}

// ".", "..", a 48-byte record at 96, then 180 bytes of records at 144..323, then nothing.
UserData rootDirectory(std::uint32_t archiveSectors, bool forge) {
  UserData dir{};
  std::size_t at = 0;
  // Records follow each other with no gaps; each call returns its length, which moves at forward.
  at += putDirectoryRecord(&dir[at], kRootDirectorySector, kUserDataSize, true, std::string_view("\0", 1), true);
  at += putDirectoryRecord(&dir[at], kRootDirectorySector, kUserDataSize, true, std::string_view("\1", 1), true);
  // PAD.BIN has no XA area but carries 6 extra zero system-use bytes, which keeps its record at 48
  // bytes: 33 + 9 + 6.
  at += putDirectoryRecord(&dir[at], 948, kUserDataSize, false, "PAD.BIN;1", false, 6);
  at += putDirectoryRecord(&dir[at], kSystemCnfSector, static_cast<std::uint32_t>(kSystemCnf.size()), false, "SYSTEM.CNF;1", true);
  at += putDirectoryRecord(&dir[at], kExecutableSector, kExecutableSize, false, "BOOTPRG.EXE;1", true);
  at += putDirectoryRecord(&dir[at], kGameFileTableSector, archiveSectors * static_cast<std::uint32_t>(kUserDataSize), false, "ARCHIVE.BIN;1", true);
  // Guards the layout: 48 + 48 + 48 + 60 + 60 + 60 = 324. Any change to a name or record size
  // trips it.
  if (at != 324) throw std::logic_error("the synthetic root directory must end at byte 324");
  // Forged last, once every record is in place, so the forced checksum covers the final bytes.
  if (forge) forgeChecksum(dir, kRootDirectoryChecksum);
  return dir;
}

// Places files first..last (inclusive) one after another from sector, each taking sectorsForBytes
// of its size. Returns the first sector after the group so the caller can check it against the
// next region.
std::uint32_t placeGroup(GameFileTable& table, const std::array<std::int32_t, kGameFileCount>& sizes,
                         std::size_t first, std::size_t last, std::uint32_t sector) {
  for (std::size_t i = first; i <= last; ++i) {
    table[i] = GameFileEntry{sector, sizes[i]};
    sector += static_cast<std::uint32_t>(sectorsForBytes(static_cast<std::uint32_t>(sizes[i])));
  }
  return sector;
}

}  // namespace

std::array<std::int32_t, kGameFileCount> SyntheticImageOptions::smallGameFileSizes() {
  std::array<std::int32_t, kGameFileCount> sizes{};
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    // Keeps each size in 1..5000 and scatters them: i = 1 gives 7920 % 5000 + 1 = 2921, and i = 2
    // gives 839.
    sizes[i] = static_cast<std::int32_t>((i * 7919) % 5000 + 1);
  }
  sizes[0] = 5000;
  return sizes;
}

// Seeded by 1000 + index, so each file's bytes differ from the others', and a test can regenerate
// the expected contents from index and size alone.
std::vector<std::uint8_t> defaultGameFileContents(std::size_t index, std::int32_t size) {
  return randomBytes(static_cast<std::size_t>(size), 1000 + index);
}

SyntheticImage writeSyntheticImage(const std::filesystem::path& path, const SyntheticImageOptions& options) {
  SyntheticImage result;
  result.path = path;

  GameFileTable& table = result.table;
  table[0] = GameFileEntry{options.file0Sector, options.sizes[0]};
  const std::uint32_t firstGroupEnd = placeGroup(table, options.sizes, 1, 141, kFirstGroupSector);
  const std::uint32_t stayingEnd = placeGroup(table, options.sizes, 142, 160, options.stayingFilesSector);
  const std::uint32_t lastSector = placeGroup(table, options.sizes, 161, 1143, kSecondGroupSector);
  // Each region must end before the next begins: file 0 before the first group, the first group
  // before the staying files, those before the second group, and the last file no later than
  // kReadmeSector.
  if (firstGroupEnd > options.stayingFilesSector || stayingEnd > kSecondGroupSector ||
      options.file0Sector + sectorsForBytes(static_cast<std::uint32_t>(options.sizes[0])) > kFirstGroupSector ||
      lastSector > kReadmeSector) {
    throw std::invalid_argument("the synthetic game files do not fit their regions");
  }

  { platform::File create(path, platform::OpenMode::CreateWrite); }
  // The scoped File above creates the file and is closed again before ImageFile opens it to write
  // sectors.
  ImageFile image(path);

  // The descriptor's volume size is lastSector, the same count the file is resized to at the end.
  writeSector(image, kPrimaryVolumeDescriptorSector, primaryVolumeDescriptor(lastSector));
  // A volume descriptor set terminator: type 255 with the same signature and version.
  UserData terminator{};
  terminator[0] = 255;
  std::memcpy(&terminator[1], "CD001", 5);
  terminator[6] = 1;
  writeSector(image, kTerminatorSector, terminator);
  writeSector(image, kLittleEndianPathTableSector, pathTable(false));
  writeSector(image, kBigEndianPathTableSector, pathTable(true));

  // The archive record covers every sector from the file table up to lastSector.
  const UserData root = rootDirectory(lastSector - kGameFileTableSector, options.forgeSector22);
  // Keeps the exact user data, forged or not, so tests can compare against what was written.
  result.rootDirectory.assign(root.begin(), root.end());
  writeSector(image, kRootDirectorySector, root);

  const auto tableBytes = table.toBytes();
  writeBufferAsSectors(image, kGameFileTableSector, tableBytes);

  result.executable = randomBytes(kExecutableSize, 28);
  // Forged before writing, so the image and result.executable hold the same bytes.
  if (options.forgeExecutable) forgeChecksum(result.executable, kExecutableChecksum);
  writeBufferAsSectors(image, kExecutableSector, result.executable);

  // Sectors 916..948: their 33 checksums must add up to the expected sum; the last one is forged.
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < kClearedSectorCount; ++i) {
    auto bytes = randomBytes(kUserDataSize, 916 + i);
    UserData data;
    std::copy(bytes.begin(), bytes.end(), data.begin());
    // The last sector is forged to make up the difference between the target and the sum so far.
    // The sum is taken after forging, so it includes the forged sector's value.
    if (i + 1 == kClearedSectorCount && options.forgeSectors916) forgeChecksum(data, kClearedChecksumSum - sum);
    sum += sectorChecksum(data);
    writeSector(image, kClearedFirstSector + i, data, kSubmodeData);
  }

  UserData systemCnf{};
  std::memcpy(systemCnf.data(), kSystemCnf.data(), kSystemCnf.size());
  writeSector(image, kSystemCnfSector, systemCnf);

  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    // Contents come from options.contents, which a test can replace; an empty file writes nothing.
    const auto contents = options.contents(i, table[i].size);
    if (contents.size() != static_cast<std::size_t>(table[i].size)) {
      throw std::invalid_argument("game file contents of the wrong size");
    }
    if (!contents.empty()) writeBufferAsSectors(image, table[i].lba, contents);
  }
  image.close();
  // Sets the length to exactly lastSector raw sectors; the 64-bit product keeps large sector
  // counts from overflowing 32 bits.
  std::filesystem::resize_file(path, std::uint64_t{lastSector} * kRawSectorSize);
  return result;
}

// Writes a one-track cue sheet with the image's stem, naming the image by file name only so the
// two can move together. The stream state is checked after writing, and a failure throws.
std::filesystem::path writeCueSheet(const std::filesystem::path& imagePath) {
  std::filesystem::path cue = imagePath;
  cue.replace_extension(".cue");
  std::ofstream out(cue);
  out << "FILE \"" << imagePath.filename().string() << "\" BINARY\n"
      << "  TRACK 01 MODE2/2352\n"
      << "    INDEX 01 00:00:00\n";
  if (!out) throw std::runtime_error("cannot write " + cue.string());
  return cue;
}

void rewriteTableEntry(const std::filesystem::path& imagePath, GameFileTable table, std::size_t index,
                       GameFileEntry entry) {
  // table is taken by value, so the caller's table keeps its old entry; only the image's
  // file-table sectors are rewritten.
  table[index] = entry;
  ImageFile image(imagePath);
  writeBufferAsSectors(image, kGameFileTableSector, table.toBytes());
  image.close();
}

}  // namespace quill::test
