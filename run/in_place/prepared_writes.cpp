#include "run/in_place/prepared_writes.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "image/sector_batch.h"
#include "image/sector_writer.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "run/disc/disc_layout.h"
#include "run/outcome/run_error.h"

namespace quill {
namespace {

// A piece the stages hold is written as it is; one they fill a part at a time goes through a
// buffer of a batch of sectors' user data, as the image's writers move them. When the image is
// written, a piece up to kHeldPieceSize is read whole and checked before any of it is written.
constexpr std::size_t kPieceBufferSize = kBatchSectors * kUserDataSize;
constexpr std::uint64_t kHeldPieceSize = 4 * 1024 * 1024;
// The data file is sent on its way to the disk every this many bytes while it is prepared, so
// that the sync before the image's first write has little left to wait for.
constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;

[[noreturn]] void changedSinceWritten(const std::filesystem::path& path) {
  throw platform::FileError("read", path, "the prepared data changed after it was written");
}

// Game file i's piece is named "%.4d.bin": its index, for the progress.
std::optional<std::size_t> gameFileIndex(const std::string& name) {
  if (name.size() != 8 || name.substr(4) != ".bin" ||
      !std::all_of(name.begin(), name.begin() + 4, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::atoi(name.substr(0, 4).c_str()));
}

void writeHeld(ImageFile& image, const PreparedPiece& piece, std::span<const std::uint8_t> bytes) {
  if (!piece.eachSectorEndsARecord) {
    writeBufferAsSectors(image, piece.firstSector, bytes);
    return;
  }
  for (std::size_t offset = 0; offset < bytes.size(); offset += kUserDataSize) {
    writeBufferAsSectors(image, piece.firstSector + static_cast<std::uint32_t>(offset / kUserDataSize),
                         bytes.subspan(offset, std::min<std::size_t>(kUserDataSize, bytes.size() - offset)));
  }
}

}  // namespace

platform::File openPreparedData(const RunJournal& journal, platform::PrivateFolder& folder) {
  platform::File in = std::move(folder.openFile(kPreparedDataName, platform::OpenMode::ReadOnly).value());
  if (in.length() != preparedDataLength(journal)) changedSinceWritten(in.path());
  return in;
}

PreparedWrites::PreparedWrites(InPlaceFolder& folder) : folder_(folder), data_(folder.createFile(kPreparedDataName)) {}

void PreparedWrites::writeSectors(const std::string& name, std::uint32_t firstSector,
                                  std::span<const std::uint8_t> userData) {
  prepareHeld(name, firstSector, userData, false);
}

void PreparedWrites::writeRecordSectors(const std::string& name, std::uint32_t firstSector,
                                        std::span<const std::uint8_t> userData) {
  prepareHeld(name, firstSector, userData, true);
}

void PreparedWrites::writeSectorsFrom(const std::string& name, std::uint32_t firstSector, std::uint64_t length,
                                      const std::function<void(std::span<std::uint8_t> piece)>& fill) {
  // Kept from piece to piece; a batch at most.
  const auto pieceSize = static_cast<std::size_t>(std::min<std::uint64_t>(length, kPieceBufferSize));
  if (buffer_.size() < pieceSize) buffer_.resize(pieceSize);
  platform::Sha256 digest;
  for (std::uint64_t left = length; left > 0;) {
    const std::span<std::uint8_t> piece(buffer_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, pieceSize)));
    fill(piece);
    digest.update(piece);
    data_.write(piece);
    left -= piece.size();
  }
  appendPiece(name, firstSector, length, digest.finish(), false);
}

void PreparedWrites::prepareHeld(const std::string& name, std::uint32_t firstSector,
                                 std::span<const std::uint8_t> userData, bool eachSectorEndsARecord) {
  if (!userData.empty()) data_.write(userData);
  appendPiece(name, firstSector, userData.size(), platform::sha256(userData), eachSectorEndsARecord);
}

void PreparedWrites::appendPiece(const std::string& name, std::uint32_t firstSector, std::uint64_t length,
                                 const platform::Sha256Digest& digest, bool eachSectorEndsARecord) {
  pieces_.push_back(PreparedPiece{name, firstSector, end_, length, digest, eachSectorEndsARecord});
  end_ += length;
  if (end_ - writtenBack_ >= kWriteBackStep) {
    data_.startWriteBack(writtenBack_, end_ - writtenBack_);
    writtenBack_ = end_;
  }
}

void PreparedWrites::syncPieces() {
  data_.syncData();
  data_.close();
  folder_.sync();
}

namespace {

// Writes one piece from the data file, checked against its digest: a piece up to kHeldPieceSize
// before any of it is written; a longer one (a file the run copies unchanged, a long README) as
// it goes, and once whole.
void writePiece(ImageFile& image, platform::File& in, const PreparedPiece& piece, std::vector<std::uint8_t>& buffer,
                const platform::CancelToken* cancel) {
  in.seek(piece.offset);
  if (piece.length <= kHeldPieceSize) {
    buffer.resize(static_cast<std::size_t>(piece.length));
    if (in.read(buffer) != buffer.size() || platform::sha256(buffer) != piece.digest) changedSinceWritten(in.path());
    writeHeld(image, piece, buffer);
    return;
  }
  platform::Sha256 digest;
  writeSectorsFrom(image, piece.firstSector, piece.length, [&](std::span<std::uint8_t> bytes) {
    if (in.read(bytes) != bytes.size()) changedSinceWritten(in.path());
    digest.update(bytes);
    if (cancel) stopIfCancelled(*cancel);
  });
  if (digest.finish() != piece.digest) changedSinceWritten(in.path());
}

}  // namespace

void writePreparedPieces(ImageFile& image, platform::File& in, const RunJournal& journal, RunView& view,
                         const platform::CancelToken& cancel) {
  view.resetProgress();
  std::size_t stepped = 0;
  std::vector<std::uint8_t> buffer;
  const PreparedPiece* rootDirectory = nullptr;
  for (const PreparedPiece& piece : journal.pieces) {
    if (piece.name == kRootDirectoryPieceName) {
      rootDirectory = &piece;
      continue;
    }
    stopIfCancelled(cancel);
    writePiece(image, in, piece, buffer, &cancel);
    if (const auto index = gameFileIndex(piece.name)) {
      for (; stepped < *index; ++stepped) view.stepProgress();
    }
  }
  if (!rootDirectory) return;
  stopIfCancelled(cancel);
  // Everything else on the disk first: an image whose root directory lists README.PDF holds every
  // other piece, whatever stops the run.
  image.file().syncData();
  writePiece(image, in, *rootDirectory, buffer, nullptr);
}

GameFileTable preparedFileTable(const RunJournal& journal, platform::File& in) {
  const auto piece = std::find_if(journal.pieces.begin(), journal.pieces.end(),
                                  [](const PreparedPiece& p) { return p.name == "file-table"; });
  std::array<std::uint8_t, kGameFileTableSize> bytes{};
  if (piece == journal.pieces.end() || piece->length != bytes.size()) changedSinceWritten(in.path());
  in.seek(piece->offset);
  if (in.read(bytes) != bytes.size() || platform::sha256(bytes) != piece->digest) changedSinceWritten(in.path());
  return GameFileTable(std::span<const std::uint8_t, kGameFileTableSize>(bytes));
}

}  // namespace quill
