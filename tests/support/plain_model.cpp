#include "support/plain_model.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string_view>

#include "image/sector_encoder.h"
#include "patch/patch_layout.h"
#include "platform/byte_order.h"
#include "run/disc/disc_layout.h"

namespace quill::test {
namespace {

[[noreturn]] void outsideFormat(const std::string& what) {
  throw std::logic_error("model: " + what);
}

// Bounds-checked little-endian reads; `what` names the field for the error.
std::uint8_t byteAt(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::string_view what) {
  if (offset >= bytes.size()) {
    outsideFormat(std::string(what) + " at byte " + std::to_string(offset) + " lies past the end (" +
                  std::to_string(bytes.size()) + " bytes)");
  }
  return bytes[offset];
}

std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::string_view what) {
  if (offset > bytes.size() || bytes.size() - offset < 4) {
    outsideFormat(std::string(what) + " at byte " + std::to_string(offset) + " runs past the end (" +
                  std::to_string(bytes.size()) + " bytes)");
  }
  return getU32le(bytes.subspan(offset).first<4>());
}

std::int32_t i32At(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::string_view what) {
  return static_cast<std::int32_t>(u32At(bytes, offset, what));
}

// ---- Compressed blocks ----

// CompressedBlock: unpacked length (i32), leaf count minus one (u8), leaf entries, bit stream.
constexpr std::size_t kBlockLeafCountOffset = 4;
constexpr std::size_t kBlockLeavesOffset = kBlockLeafCountOffset + 1;
constexpr std::size_t kLeafEntrySize = 5;  // count (i32), symbol
constexpr std::size_t kLeafSymbolOffset = 4;
constexpr std::size_t kMaxLeaves = 256;
constexpr std::size_t kNodePoolSize = 2 * kMaxLeaves - 1;  // 256 leaves and 255 inner nodes

struct Node {
  std::int32_t count = 0;
  std::uint8_t symbol = 0;
  std::optional<std::size_t> zero;  // a node without a zero child is a leaf
  std::optional<std::size_t> one;
};

std::int32_t wrappingSum(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// ---- Entries and chunks ----

constexpr std::uint8_t kNoChange = 0;
constexpr std::uint8_t kWholeFile = 1;
constexpr std::uint8_t kChunked4 = 2;
constexpr std::uint8_t kChunked2048 = 3;
constexpr std::int32_t kUnchangedSize = -1;

// WholeFile entry: type, new size (i32), four unread bytes, the block of change records.
constexpr std::size_t kWholeFileSizeOffset = 1;
constexpr std::size_t kWholeFileBlockOffset = 9;
// Chunked entry: type, then one ChunkRecord per chunk. A ChunkRecord: one unread byte, new size
// (i32), then for a changed chunk the block's length (u32) and the block.
constexpr std::size_t kChunkRecordsOffset = 1;
constexpr std::size_t kChunkRecordSizeOffset = 1;
constexpr std::size_t kChunkRecordBlockLengthOffset = 5;
constexpr std::size_t kChunkRecordBlockOffset = 9;
constexpr std::size_t kUnchangedChunkRecordSize = 5;
// ChangeRecord: target offset (u32), length (u32), the bytes.
constexpr std::size_t kChangeRecordHeaderSize = 8;

// A chunk starts with its first word (first byte never 0) and its size word, header included.
constexpr std::size_t kChunkSizeWordOffset = 4;
constexpr std::size_t kChunkHeaderSize = 8;
// A chunk never starts in the last 15 bytes of a 2048-byte sector: it moves to the next sector.
constexpr std::uint64_t kSectorTailLimit = kUserDataSize - 16;  // 2032

std::uint64_t pastSectorTail(std::uint64_t position) {
  const std::uint64_t intoSector = position % kUserDataSize;
  return intoSector > kSectorTailLimit ? position - intoSector + kUserDataSize : position;
}

std::uint64_t alignUp(std::uint64_t position, std::uint64_t alignment) {
  return (position + alignment - 1) / alignment * alignment;
}

void applyChangeRecords(std::span<const std::uint8_t> patch, std::uint64_t blockOffset,
                        std::vector<std::uint8_t>& target) {
  const std::vector<std::uint8_t> records = modelDecodeBlock(patch, blockOffset);
  std::uint64_t position = 0;
  while (position < records.size()) {
    const std::uint32_t offset = u32At(records, position, "a change record's offset");
    const std::uint32_t length = u32At(records, position + 4, "a change record's length");
    const std::uint64_t bytesAt = position + kChangeRecordHeaderSize;
    if (length > records.size() - bytesAt) {
      outsideFormat("the change record at unpacked byte " + std::to_string(position) +
                    " runs past the unpacked data");
    }
    if (offset > target.size() || length > target.size() - offset) {
      outsideFormat("the change record at unpacked byte " + std::to_string(position) + " writes " +
                    std::to_string(length) + " bytes at " + std::to_string(offset) + ", past its " +
                    std::to_string(target.size()) + "-byte target");
    }
    std::copy_n(records.begin() + static_cast<std::ptrdiff_t>(bytesAt), length,
                target.begin() + static_cast<std::ptrdiff_t>(offset));
    position = bytesAt + length;
  }
}

using Chunks = std::vector<std::vector<std::uint8_t>>;

Chunks splitChunks(std::span<const std::uint8_t> contents, std::uint64_t alignment) {
  Chunks chunks;
  std::uint64_t position = 0;
  for (;;) {
    position = pastSectorTail(position);
    if (position >= contents.size() || contents[position] == 0) break;
    const std::int32_t size = i32At(contents, position + kChunkSizeWordOffset, "a chunk's size word");
    if (size < static_cast<std::int32_t>(kChunkHeaderSize) ||
        static_cast<std::uint64_t>(size) > contents.size() - position) {
      outsideFormat("the chunk at byte " + std::to_string(position) + " states size " + std::to_string(size) +
                    " in " + std::to_string(contents.size()) + " bytes");
    }
    const auto begin = contents.begin() + static_cast<std::ptrdiff_t>(position);
    chunks.emplace_back(begin, begin + size);
    position = alignUp(position + static_cast<std::uint64_t>(size), alignment);
  }
  return chunks;
}

// The chunks laid out as the split found them: each after the one before, aligned, moved out of
// a sector's tail; zeros between them and after the last up to the alignment.
std::vector<std::uint8_t> joinChunks(const Chunks& chunks, std::uint64_t alignment) {
  std::vector<std::uint64_t> places;
  std::uint64_t position = 0;
  for (const auto& chunk : chunks) {
    position = pastSectorTail(position);
    places.push_back(position);
    position = alignUp(position + chunk.size(), alignment);
  }
  std::vector<std::uint8_t> joined(position, 0);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    std::copy(chunks[i].begin(), chunks[i].end(), joined.begin() + static_cast<std::ptrdiff_t>(places[i]));
  }
  return joined;
}

std::vector<std::uint8_t> applyChunkedEntry(std::span<const std::uint8_t> oldContents,
                                            std::span<const std::uint8_t> patch, std::uint64_t entry,
                                            std::uint64_t alignment) {
  Chunks chunks = splitChunks(oldContents, alignment);
  std::uint64_t record = entry + kChunkRecordsOffset;
  for (auto& chunk : chunks) {
    const std::int32_t newSize = i32At(patch, record + kChunkRecordSizeOffset, "a chunk record's new size");
    if (newSize == kUnchangedSize) {
      record += kUnchangedChunkRecordSize;
      continue;
    }
    if (newSize < static_cast<std::int32_t>(kChunkHeaderSize)) {
      outsideFormat("the chunk record at patch byte " + std::to_string(record) + " gives new size " +
                    std::to_string(newSize));
    }
    const std::uint32_t blockLength =
        u32At(patch, record + kChunkRecordBlockLengthOffset, "a chunk record's block length");
    std::vector<std::uint8_t> work(static_cast<std::size_t>(newSize), 0);
    std::copy_n(chunk.begin(), std::min(chunk.size(), work.size()), work.begin());
    applyChangeRecords(patch, record + kChunkRecordBlockOffset, work);
    // The size word is the new size, whatever the change records wrote there.
    putU32le(std::span(work).subspan<kChunkSizeWordOffset, 4>(), static_cast<std::uint32_t>(newSize));
    chunk = std::move(work);
    record += kChunkRecordBlockOffset + blockLength;
  }
  return joinChunks(chunks, alignment);
}

// ---- The image as the run reads it ----

// The image before the run with the sectors that the run has written by then laid over it: a read
// sees a sector as the run's last write there left it, every other sector as it was.
class ImageAsRead {
 public:
  explicit ImageAsRead(const std::filesystem::path& path) : file_(path, std::ios::binary) {
    if (!file_) throw std::runtime_error("model: cannot open " + path.string());
  }

  // User data of `count` bytes from consecutive sectors, as the run reads them after writing
  // `written`; sectors it has not written and that lie past the end of the image read as zeros.
  std::vector<std::uint8_t> userData(std::uint64_t firstSector, std::uint64_t count,
                                     const std::map<std::uint32_t, ModelSector>& written) {
    std::vector<std::uint8_t> data(count, 0);
    for (std::uint64_t done = 0, sector = firstSector; done < count; done += kUserDataSize, ++sector) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kUserDataSize, count - done));
      const auto write =
          sector <= UINT32_MAX ? written.find(static_cast<std::uint32_t>(sector)) : written.end();
      if (write != written.end()) {
        std::copy_n(write->second.userData.begin(), piece, data.begin() + static_cast<std::ptrdiff_t>(done));
        continue;
      }
      file_.clear();
      file_.seekg(static_cast<std::streamoff>(sector * kRawSectorSize + kUserDataOffset));
      file_.read(reinterpret_cast<char*>(data.data() + done), static_cast<std::streamsize>(piece));
    }
    return data;
  }

 private:
  std::ifstream file_;
};

// ---- What the run writes ----

// Bytes cut into 2048-byte sectors from `first` on, the last piece padded with zeros; every
// sector but the last is plain data, the last ends the file.
void writeAsSectors(ModelRun& run, std::uint32_t first, std::span<const std::uint8_t> bytes) {
  const std::uint64_t count = (bytes.size() + kUserDataSize - 1) / kUserDataSize;
  for (std::uint64_t i = 0; i < count; ++i) {
    ModelSector sector{};
    const auto piece = bytes.subspan(
        i * kUserDataSize, std::min<std::uint64_t>(kUserDataSize, bytes.size() - i * kUserDataSize));
    std::copy(piece.begin(), piece.end(), sector.userData.begin());
    sector.submode = i + 1 == count ? kSubmodeEndOfFile : kSubmodeData;
    const std::uint64_t number = first + i;
    if (number > UINT32_MAX) outsideFormat("a write reaches past sector " + std::to_string(UINT32_MAX));
    run.written.insert_or_assign(static_cast<std::uint32_t>(number), sector);
  }
}

// The root directory loses the 48 bytes at 96; the 180 bytes after them move up, and README.PDF's
// record goes behind them.
constexpr std::size_t kCutOffset = 96;
constexpr std::size_t kCutSize = 48;
constexpr std::size_t kMovedSize = 180;
constexpr std::size_t kReadmeRecordOffset = kCutOffset + kMovedSize;  // 276
constexpr std::size_t kReadmeRecordSize = 60;

// README.PDF's ISO 9660 directory record, with CD-ROM XA system use.
std::array<std::uint8_t, kReadmeRecordSize> readmeDirectoryRecord(std::uint32_t readmeSize) {
  std::array<std::uint8_t, kReadmeRecordSize> record{};
  const std::span<std::uint8_t, kReadmeRecordSize> bytes(record);
  record[0] = static_cast<std::uint8_t>(kReadmeRecordSize);  // length of the record
  record[1] = 0;                                             // extended attribute record length
  putU32le(bytes.subspan<2, 4>(), kReadmeSector);            // extent, both-endian
  putU32be(bytes.subspan<6, 4>(), kReadmeSector);
  putU32le(bytes.subspan<10, 4>(), readmeSize);  // data length, both-endian
  putU32be(bytes.subspan<14, 4>(), readmeSize);
  // Recorded 1907-12-24 09:54:06 at UTC+9 (36 quarter-hours): the year byte is 7.
  constexpr std::array<std::uint8_t, 7> kRecorded = {7, 12, 24, 9, 54, 6, 36};
  std::copy(kRecorded.begin(), kRecorded.end(), record.begin() + 18);
  record[25] = 0;  // flags: an ordinary file
  record[26] = 0;  // file unit size
  record[27] = 0;  // interleave gap
  record[28] = 1;  // volume sequence number 1, both-endian
  record[29] = 0;
  record[30] = 0;
  record[31] = 1;
  record[32] = static_cast<std::uint8_t>(kReadmeIdentifier.size());
  std::copy(kReadmeIdentifier.begin(), kReadmeIdentifier.end(), record.begin() + 33);
  record[45] = 0;  // pad: the identifier's length is even
  // System use: group and user ID 0, attributes 0x0D55 (read and execute for all, Form 1
  // data), "XA", file number 0, five reserved bytes.
  record[50] = 0x0D;
  record[51] = 0x55;
  record[52] = 'X';
  record[53] = 'A';
  return record;
}

std::uint32_t sectorCount(std::uint64_t length) {
  return static_cast<std::uint32_t>((length + kUserDataSize - 1) / kUserDataSize);
}

// ---- Comparison ----

std::string hexByte(std::uint8_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string fieldOf(std::size_t byteInSector) {
  if (byteInSector < kHeaderOffset) return "sync";
  if (byteInSector < kSubheaderOffset) return "header";
  if (byteInSector < kUserDataOffset) return "subheader";
  if (byteInSector < kEdcOffset) return "user data byte " + std::to_string(byteInSector - kUserDataOffset);
  if (byteInSector < kEccPOffset) return "EDC";
  if (byteInSector < kEccQOffset) return "ECC P";
  return "ECC Q";
}

// Reads up to `count` bytes at `offset`; gives how many it got.
std::size_t readAt(std::ifstream& file, std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(file.gcount());
}

}  // namespace

std::vector<std::uint8_t> modelDecodeBlock(std::span<const std::uint8_t> patch, std::size_t blockOffset) {
  const std::int32_t length = i32At(patch, blockOffset, "a block's unpacked length");
  if (length < 0) {
    outsideFormat("the block at byte " + std::to_string(blockOffset) + " has length " +
                  std::to_string(length));
  }
  const std::size_t leafCount =
      std::size_t{byteAt(patch, blockOffset + kBlockLeafCountOffset, "a block's leaf count")} + 1;

  std::vector<Node> pool(kNodePoolSize);
  for (std::size_t k = 0; k < leafCount; ++k) {
    const std::uint64_t entry = blockOffset + kBlockLeavesOffset + kLeafEntrySize * k;
    pool.at(k).count = i32At(patch, entry, "a leaf entry's count");
    pool.at(k).symbol = byteAt(patch, entry + kLeafSymbolOffset, "a leaf entry's symbol");
  }

  // The working list, head first: the entries in stored order up to the first count of 0.
  std::vector<std::size_t> list;
  for (std::size_t k = 0; k < leafCount && k < kMaxLeaves && pool.at(k).count != 0; ++k) list.push_back(k);

  std::size_t root = 0;
  std::size_t nextFree = list.size();
  while (list.size() >= 2) {
    const std::size_t zero = list.back();
    list.pop_back();
    const std::size_t one = list.back();
    list.pop_back();
    const std::size_t joined = nextFree++;
    pool.at(joined) = Node{wrappingSum(pool.at(zero).count, pool.at(one).count), 0, zero, one};
    // Behind every node whose count is at least the new one's.
    std::size_t place = list.size();
    while (place > 0 && pool.at(list.at(place - 1)).count < pool.at(joined).count) --place;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), joined);
    root = joined;
  }

  const std::uint64_t streamStart = blockOffset + kBlockLeavesOffset + kLeafEntrySize * leafCount;
  std::uint64_t bit = 0;
  const auto nextBit = [&] {
    const std::uint64_t byte = streamStart + bit / 8;
    const bool value = byte < patch.size() && ((patch[byte] >> (bit % 8)) & 1) != 0;
    ++bit;
    return value;
  };
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length; ++i) {
    std::size_t node = root;
    while (pool.at(node).zero) node = nextBit() ? pool.at(node).one.value() : pool.at(node).zero.value();
    out.push_back(pool.at(node).symbol);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> modelApplyEntry(std::span<const std::uint8_t> oldContents,
                                                         std::span<const std::uint8_t> patch,
                                                         std::size_t entryIndex) {
  if (entryIndex >= kEntryCount) outsideFormat("entry " + std::to_string(entryIndex) + " does not exist");
  const std::uint64_t entry = u32At(patch, kEntryOffsetsOffset + 4 * entryIndex, "an entry offset");
  const std::uint8_t type = byteAt(patch, entry, "an entry's type");
  switch (type) {
    case kNoChange:
      return std::nullopt;
    case kWholeFile: {
      const std::int32_t newSize =
          i32At(patch, entry + kWholeFileSizeOffset, "a whole-file entry's new size");
      if (newSize == kUnchangedSize) return std::nullopt;
      if (newSize < 0) {
        outsideFormat("entry " + std::to_string(entryIndex) + " gives new size " + std::to_string(newSize));
      }
      std::vector<std::uint8_t> contents(static_cast<std::size_t>(newSize), 0);
      std::copy_n(oldContents.begin(), std::min(oldContents.size(), contents.size()), contents.begin());
      applyChangeRecords(patch, entry + kWholeFileBlockOffset, contents);
      return contents;
    }
    case kChunked4:
      return applyChunkedEntry(oldContents, patch, entry, 4);
    case kChunked2048:
      return applyChunkedEntry(oldContents, patch, entry, kUserDataSize);
    default:
      outsideFormat("entry " + std::to_string(entryIndex) + " has type " + std::to_string(type));
  }
}

ModelRun modelRun(const std::filesystem::path& image, std::span<const std::uint8_t> patch) {
  ImageAsRead disc(image);
  ModelRun run;

  // README.PDF's contents, from its sector on.
  const std::uint32_t readmeRecord = u32At(patch, kReadmeOffsetOffset, "the README offset");
  const std::uint32_t readmeSize = u32At(patch, readmeRecord, "the README size");
  writeAsSectors(run, kReadmeSector,
                 modelDecodeBlock(patch, std::uint64_t{readmeRecord} + kReadmeBlockOffsetInRecord));

  // The root directory, rewritten to list README.PDF.
  std::vector<std::uint8_t> root = disc.userData(kRootDirectorySector, kUserDataSize, run.written);
  const auto moved = root.begin() + kCutOffset + kCutSize;
  std::copy(moved, moved + kMovedSize, root.begin() + kCutOffset);  // forward: the ranges overlap
  const auto record = readmeDirectoryRecord(readmeSize);
  std::copy(record.begin(), record.end(), root.begin() + kReadmeRecordOffset);
  ModelSector rootSector{};
  std::copy(root.begin(), root.end(), rootSector.userData.begin());
  rootSector.submode = kSubmodeEndOfFile;
  run.written.insert_or_assign(kRootDirectorySector, rootSector);

  // Sectors 916 to 948 cleared, each a sector of its own.
  for (std::uint32_t i = 0; i < kClearedSectorCount; ++i) {
    run.written.insert_or_assign(kClearedFirstSector + i, ModelSector{{}, kSubmodeEndOfFile});
  }

  // The executable keeps its size: a longer result loses its tail, a shorter one gets zeros.
  std::vector<std::uint8_t> executable = disc.userData(kExecutableSector, kExecutableSize, run.written);
  if (auto patched = modelApplyEntry(executable, patch, 0)) executable = std::move(*patched);
  executable.resize(kExecutableSize, 0);
  writeAsSectors(run, kExecutableSector, executable);

  // The moved game files, one after another in each group, and the table that lists them. Every
  // file is read before any is written back: each reads its old sectors with the README, the new
  // root directory, the cleared sectors and the patched executable in place, never another
  // file's new place.
  std::vector<std::uint8_t> table = disc.userData(kGameFileTableSector, kGameFileTableSize, run.written);
  const std::map<std::uint32_t, ModelSector> beforeGameFiles = run.written;
  std::uint32_t next = kFirstGroupSector;
  for (std::size_t i = 1; i < kGameFileCount; ++i) {
    if (i >= kFirstStayingFile && i <= kLastStayingFile) continue;
    if (i == kSecondGroupFirstFile) next = kSecondGroupSector;
    const std::uint64_t at = kGameFileEntrySize * i;
    const std::uint32_t lba = u32At(table, at, "a file table entry's sector");
    const std::int32_t size = i32At(table, at + 4, "a file table entry's size");
    if (size < 0) outsideFormat("game file " + std::to_string(i) + " has size " + std::to_string(size));
    std::vector<std::uint8_t> contents =
        disc.userData(lba, static_cast<std::uint64_t>(size), beforeGameFiles);
    if (size > 0 && size <= kMaxPatchedFileSize) {
      if (auto patched = modelApplyEntry(contents, patch, i + 1)) contents = std::move(*patched);
    }
    if (contents.size() > static_cast<std::size_t>(INT32_MAX)) {
      outsideFormat("game file " + std::to_string(i) + " becomes " + std::to_string(contents.size()) +
                    " bytes");
    }
    putU32le(&table.at(at), next);
    putU32le(&table.at(at + 4), static_cast<std::uint32_t>(contents.size()));
    writeAsSectors(run, next, contents);
    next += sectorCount(contents.size());
  }
  writeAsSectors(run, kGameFileTableSector, table);
  return run;
}

std::string differenceFromModel(const std::filesystem::path& original, const std::filesystem::path& result,
                                const ModelRun& model) {
  std::error_code error;
  const std::uint64_t originalLength = std::filesystem::file_size(original, error);
  if (error) return "cannot measure " + original.string() + ": " + error.message();
  const std::uint64_t resultLength = std::filesystem::file_size(result, error);
  if (error) return "cannot measure " + result.string() + ": " + error.message();
  std::uint64_t expectedLength = originalLength;
  if (!model.written.empty()) {
    expectedLength =
        std::max(expectedLength, (std::uint64_t{model.written.rbegin()->first} + 1) * kRawSectorSize);
  }

  std::ifstream originalFile(original, std::ios::binary);
  std::ifstream resultFile(result, std::ios::binary);
  if (!originalFile) return "cannot open " + original.string();
  if (!resultFile) return "cannot open " + result.string();

  // Pieces of whole sectors, about 4 MiB each, so that every written sector lies inside one.
  constexpr std::uint64_t kPieceSectors = 1792;
  constexpr std::uint64_t kPieceSize = kPieceSectors * kRawSectorSize;
  std::vector<std::uint8_t> expected(kPieceSize);
  std::vector<std::uint8_t> actual(kPieceSize);
  for (std::uint64_t start = 0; start < expectedLength; start += kPieceSize) {
    const std::size_t length = static_cast<std::size_t>(std::min(kPieceSize, expectedLength - start));
    std::fill(expected.begin(), expected.end(), 0);
    readAt(originalFile, start, expected.data(), length);
    const std::uint64_t firstSector = start / kRawSectorSize;
    for (auto it = model.written.lower_bound(static_cast<std::uint32_t>(firstSector));
         it != model.written.end() && it->first < firstSector + kPieceSectors; ++it) {
      SectorBytes raw;
      encodeSector(raw, it->second.userData, it->first, it->second.submode);
      std::copy(raw.begin(), raw.end(),
                expected.begin() + static_cast<std::ptrdiff_t>((it->first - firstSector) * kRawSectorSize));
    }
    const std::size_t got = readAt(resultFile, start, actual.data(), length);
    const auto [expectedAt, actualAt] =
        std::mismatch(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(got), actual.begin());
    if (expectedAt != expected.begin() + static_cast<std::ptrdiff_t>(got)) {
      const std::size_t inPiece = static_cast<std::size_t>(expectedAt - expected.begin());
      const std::uint64_t sector = (start + inPiece) / kRawSectorSize;
      const std::size_t byteInSector = static_cast<std::size_t>((start + inPiece) % kRawSectorSize);
      const std::size_t sectorStart = inPiece - byteInSector;
      const std::size_t sectorEnd = std::min(sectorStart + kRawSectorSize, static_cast<std::size_t>(got));
      const auto differing = std::inner_product(
          expected.begin() + static_cast<std::ptrdiff_t>(sectorStart),
          expected.begin() + static_cast<std::ptrdiff_t>(sectorEnd),
          actual.begin() + static_cast<std::ptrdiff_t>(sectorStart), std::size_t{0}, std::plus<>(),
          [](std::uint8_t a, std::uint8_t b) { return a != b ? std::size_t{1} : std::size_t{0}; });
      const auto write = model.written.find(static_cast<std::uint32_t>(sector));
      const std::string what = write == model.written.end()
                                   ? "not written by the run"
                                   : "written by the run with submode " + hexByte(write->second.submode);
      return "sector " + std::to_string(sector) + " (" + what + "): " + fieldOf(byteInSector) +
             " (sector byte " + std::to_string(byteInSector) + ") is " + hexByte(*actualAt) + ", expected " +
             hexByte(*expectedAt) + "; " + std::to_string(differing) + " of the sector's bytes differ";
    }
    if (got < length) {
      return "the result ends at byte " + std::to_string(start + got) + ", in sector " +
             std::to_string((start + got) / kRawSectorSize) + "; expected " + std::to_string(expectedLength) +
             " bytes";
    }
  }
  if (resultLength != expectedLength) {
    return "the result is " + std::to_string(resultLength) + " bytes long, expected " +
           std::to_string(expectedLength) + " (sector " + std::to_string(expectedLength / kRawSectorSize) +
           " on should not exist)";
  }
  return {};
}

}  // namespace quill::test
