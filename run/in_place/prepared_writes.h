#pragma once
// The in-place run's target: every write of the stages is prepared, before the image is touched,
// as the final bytes of a piece appended to one data file in the run's private folder, with the
// piece's place in it and its SHA-256. The data file is put on the disk once, when all are
// prepared; only then (and once the journal names the pieces) are they written into the image:
// in the order the stages gave them, but for the root directory, which goes last, once everything
// else is on the disk. An image lists README.PDF, and so looks patched, only once every other
// piece is on it. An interrupted run is finished by writing the same pieces again: nothing is
// computed anew from a partly written image.

#include <filesystem>
#include <vector>

#include "image/image_file.h"
#include "platform/cancel_token.h"
#include "platform/file.h"
#include "run/disc/game_file_table.h"
#include "run/in_place/in_place_folder.h"
#include "run/in_place/run_journal.h"
#include "run/files/run_target.h"
#include "run/outcome/run_view.h"

namespace quill {

class PreparedWrites final : public RunTarget {
 public:
  // Creates the data file in the folder, exclusively; throws platform::FileError.
  explicit PreparedWrites(InPlaceFolder& folder);

  void writeSectors(const std::string& name, std::uint32_t firstSector, std::span<const std::uint8_t> userData) override;
  void writeRecordSectors(const std::string& name, std::uint32_t firstSector,
                          std::span<const std::uint8_t> userData) override;
  void writeSectorsFrom(const std::string& name, std::uint32_t firstSector, std::uint64_t length,
                        const std::function<void(std::span<std::uint8_t> piece)>& fill) override;

  const std::vector<PreparedPiece>& pieces() const { return pieces_; }
  // Puts the data file and its folder entry on the disk, and closes it: done before the journal
  // names the pieces. Nothing more can be prepared after it.
  void syncPieces();

 private:
  void prepareHeld(const std::string& name, std::uint32_t firstSector, std::span<const std::uint8_t> userData,
                   bool eachSectorEndsARecord);
  // Records the piece just written at the end of the data file.
  void appendPiece(const std::string& name, std::uint32_t firstSector, std::uint64_t length,
                   const platform::Sha256Digest& digest, bool eachSectorEndsARecord);

  InPlaceFolder& folder_;
  platform::File data_;
  std::uint64_t end_ = 0;  // where the next piece goes in the data file
  std::uint64_t writtenBack_ = 0;  // the data file up to here is on its way to the disk
  std::vector<PreparedPiece> pieces_;
  std::vector<std::uint8_t> buffer_;  // for the pieces that are filled a part at a time
};

// The journal's data file in its folder, opened for reading and checked to hold exactly as many
// bytes as its pieces; throws platform::FileError. Opened before the image's first write.
platform::File openPreparedData(const RunJournal& journal, platform::PrivateFolder& folder);

// Writes the prepared pieces from their data file into the image, each checked against its digest
// as it is read: every piece in the journal's order but the root directory, then, once the image
// has them on the disk, the root directory. Progress: one step for each game file index up to the
// last one written. A request to stop is heeded until the last piece begins.
void writePreparedPieces(ImageFile& image, platform::File& data, const RunJournal& journal, RunView& view,
                         const platform::CancelToken& cancel);

// The game's file table as the run prepared it (its "file-table" piece): what the image's table
// must read back as. Throws platform::FileError when the piece is missing or not a table.
GameFileTable preparedFileTable(const RunJournal& journal, platform::File& data);

}  // namespace quill
