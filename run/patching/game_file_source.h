#pragma once
// Where the second stage reads the game files from: the image as the run has left it by then. The
// first stage has written README.PDF's sectors, sector 22 and the cleared sectors 916..948, and
// the executable has been written back before the files are read, so a file whose sectors the
// release's table lays over any of those reads them as written; every other sector reads as it
// was. The game files themselves are all read before any is written back, so they never see one
// another's new places. Nothing is read from a target the run writes: the sectors written before
// are worked out again from what the checks before writing made.

#include <array>
#include <cstdint>
#include <map>
#include <span>

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "platform/cancel_token.h"
#include "run/checks/preflight.h"

namespace quill {

class GameFileSource {
 public:
  // `image` is the image as it was, read from; the others must outlive the source.
  GameFileSource(ImageFile& image, const PatchData& patch, const CheckedRelease& release,
                 const platform::CancelToken* cancel);

  void seekToSector(std::uint32_t sector);
  // As ImageFile::readUserData: the next destination.size() bytes of user data, ceil(N / 2048)
  // sectors consumed.
  void readUserData(std::span<std::uint8_t> destination);

 private:
  // Lays the sectors written before the files are read over what was read from sector `first` on.
  void overlayWrittenSectors(std::uint64_t first, std::span<std::uint8_t> userData) const;

  ImageFile& image_;
  const CheckedRelease& release_;
  // README.PDF's sectors that some moved file's extent covers, unpacked once when the source is
  // made (none on a real release); README.PDF is otherwise never held.
  std::map<std::uint64_t, std::array<std::uint8_t, kUserDataSize>> readmeSectors_;
  std::uint64_t sector_ = 0;
};

}  // namespace quill
