#pragma once
// Whether an image is whole, for a user who wants to know: every sector's sync and address; EDC
// and parity of every Form 1 sector; the EDC of a Form 2 sector where it has one; all-zero sectors
// counted apart; and the game's file table against the disc.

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
  std::uint64_t blank = 0;
  std::uint64_t faultySectors = 0;
  std::uint64_t trailingBytes = 0;  // a last sector cut short
  std::vector<std::string> faults;  // the first ones, in disc order: sectors, then the file table
  std::uint64_t tableFaults = 0;

  static constexpr std::size_t kFaultsListed = 10;
  bool whole() const { return faultySectors == 0 && tableFaults == 0 && trailingBytes == 0; }
};

// Reads the whole image once. `progress` is told the sectors done so far, now and then. With
// `dataTrackEnd` (from a .cue sheet) only the sectors before it are the data track's and read;
// other tracks follow in the file.
ImageVerification verifyImage(ImageFile& image, const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {},
                              std::optional<std::uint64_t> dataTrackEnd = std::nullopt);

}  // namespace quill
