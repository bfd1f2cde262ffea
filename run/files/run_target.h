#pragma once
// Where the run's stages send their writes. The stages are one list for both runs: the replace run
// writes them straight into its working copy; the in-place run first prepares every one of them,
// as the final bytes of a piece in its private folder, and writes the image only once all are
// prepared (see PreparedWrites).

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "image/image_file.h"

namespace quill {

// The name of sector 22's piece, the root directory: the in-place run writes it last.
inline constexpr const char* kRootDirectoryPieceName = "root-directory";

class RunTarget {
 public:
  virtual ~RunTarget() = default;

  // Writes `userData` as consecutive sectors from `firstSector`, as writeBufferAsSectors lays
  // them out. `name` says what the piece is ("readme", "0012.bin").
  virtual void writeSectors(const std::string& name, std::uint32_t firstSector,
                            std::span<const std::uint8_t> userData) = 0;
  // The same, each sector a record of its own (submode 0x89 on every one).
  virtual void writeRecordSectors(const std::string& name, std::uint32_t firstSector,
                                  std::span<const std::uint8_t> userData) = 0;
  // The same for `length` bytes that `fill` delivers a piece at a time, for sources too large to
  // hold at once (as writeSectorsFrom).
  virtual void writeSectorsFrom(const std::string& name, std::uint32_t firstSector, std::uint64_t length,
                                const std::function<void(std::span<std::uint8_t> piece)>& fill) = 0;
  // Sectors [firstSector, endSector) that no stage writes after all, but where the files that stay
  // in place lie: the rest of a group once its last file is written. Nothing to do by default.
  virtual void sectorsLeftAlone(std::uint32_t /*firstSector*/, std::uint32_t /*endSector*/) {}
};

// Writes straight into an image: the replace run's working copy.
class ImageTarget final : public RunTarget {
 public:
  explicit ImageTarget(ImageFile& image) : image_(image) {}

  void writeSectors(const std::string& name, std::uint32_t firstSector, std::span<const std::uint8_t> userData) override;
  void writeRecordSectors(const std::string& name, std::uint32_t firstSector,
                          std::span<const std::uint8_t> userData) override;
  void writeSectorsFrom(const std::string& name, std::uint32_t firstSector, std::uint64_t length,
                        const std::function<void(std::span<std::uint8_t> piece)>& fill) override;

 private:
  ImageFile& image_;
};

}  // namespace quill
