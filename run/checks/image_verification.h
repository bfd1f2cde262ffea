#pragma once
// Whether an image is whole, for a user who wants to know: every sector's sync and address; EDC
// and parity of every Form 1 sector; the EDC of a Form 2 sector where it has one; the game's file
// table judged against the image as every check judges it; a layout a run left half-written (the
// release's sector 22 over other pieces, or one that lists README.PDF over less than a run
// writes), as check judges it. An all-zero sector is a fault where the file table, the executable
// or README.PDF says data lie, and counted apart only outside every one of them. An image with no
// sectors is not whole.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/image_file.h"

namespace quill {

struct ImageVerification {
  std::uint64_t sectors = 0;
  std::uint64_t form1 = 0;
  std::uint64_t form2 = 0;
  std::uint64_t blank = 0;          // all-zero sectors where nothing says data lie
  std::uint64_t faultySectors = 0;  // blank sectors where data lie included
  std::uint64_t trailingBytes = 0;  // a last sector cut short
  std::vector<std::string> faults;  // the first ones, in disc order: sectors, then the file table
  std::uint64_t tableFaults = 0;    // the file table's faults, an image cut short, a half-written layout
  // An image that passes the release checks, with data sectors where a run writes README.PDF: how
  // many, and the first. An interrupted in-place run leaves them; the next run patches as usual.
  std::uint64_t sectorsPastGameData = 0;
  std::uint64_t firstPastGameData = 0;

  static constexpr std::size_t kFaultsListed = 10;
  bool whole() const { return sectors > 0 && faultySectors == 0 && tableFaults == 0 && trailingBytes == 0; }
};

// Reads the whole image once. `progress` is told the sectors done so far, now and then. With
// `dataTrackEnd` (from a .cue sheet) only the sectors before it are the data track's and read;
// other tracks follow in the file.
ImageVerification verifyImage(ImageFile& image, const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {},
                              std::optional<std::uint64_t> dataTrackEnd = std::nullopt);

}  // namespace quill
