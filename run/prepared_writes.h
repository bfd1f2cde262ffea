#pragma once
// The in-place run's target: every write of the stages is prepared, before the image is touched,
// as a file in the run's private folder holding the piece's final bytes, put on the disk, with its
// checksum. Only when all are prepared (and the journal names them) are they written into the
// image, in the order the stages gave them. An interrupted run is finished by writing the same
// pieces again: nothing is computed anew from a partly written image.

#include <filesystem>
#include <vector>

#include "image/image_file.h"
#include "platform/cancel_token.h"
#include "run/game_file_table.h"
#include "run/run_journal.h"
#include "run/run_target.h"
#include "run/run_view.h"
#include "run/working_directory.h"

namespace quill {

class PreparedWrites final : public RunTarget {
 public:
  explicit PreparedWrites(WorkingDirectory& folder) : folder_(folder) {}

  void writeSectors(const std::string& name, std::uint32_t firstSector, std::span<const std::uint8_t> userData) override;
  void writeRecordSectors(const std::string& name, std::uint32_t firstSector,
                          std::span<const std::uint8_t> userData) override;
  void writeSectorsFrom(const std::string& name, std::uint32_t firstSector, std::uint64_t length,
                        const std::function<void(std::span<std::uint8_t> piece)>& fill) override;

  const std::vector<PreparedPiece>& pieces() const { return pieces_; }
  // Puts every prepared piece on the disk: done before the journal names them.
  void syncPieces();

 private:
  void prepare(const std::string& name, std::uint32_t firstSector, std::uint64_t length, bool eachSectorEndsARecord,
               const std::function<void(std::span<std::uint8_t> piece)>& fill);

  WorkingDirectory& folder_;
  std::vector<PreparedPiece> pieces_;
};

// Writes the prepared pieces from `folder` into the image, in order, each checked against its
// checksum as it is read. Progress: one step for each game file index up to the last one written.
void writePreparedPieces(ImageFile& image, const std::filesystem::path& folder,
                         const std::vector<PreparedPiece>& pieces, RunView& view, const platform::CancelToken& cancel);

// The game's file table as the run prepared it (its "file-table" piece): what the image's table
// must read back as. Throws platform::FileError when the piece is missing or not a table.
GameFileTable preparedFileTable(const RunJournal& journal);

}  // namespace quill
