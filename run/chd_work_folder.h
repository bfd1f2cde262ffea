#pragma once
// The private folder in which a CHD image's CD is written out: a cue sheet and a raw image, once
// more for the check of a new CHD, and a lock file held for as long as the folder's owner lives,
// so that a later run can tell a killed run's folder (nobody holds its lock) from one in use.
// Held by its descriptor, and emptied relative to it (chdman alone writes into it by path).
// Everything in it is removed when the object goes.

#include <cstddef>
#include <filesystem>
#include <optional>

#include "platform/file.h"
#include "platform/private_folder.h"
#include "run/chdman.h"

namespace quill {

class ChdWorkFolder {
 public:
  ChdWorkFolder();
  ~ChdWorkFolder();
  ChdWorkFolder(const ChdWorkFolder&) = delete;
  ChdWorkFolder& operator=(const ChdWorkFolder&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path sheet() const;
  std::filesystem::path image() const;
  std::filesystem::path checkSheet() const;
  std::filesystem::path checkImage() const;

  // Removes the folders in the temporary folder that no living run holds; gives how many. Only
  // folders of the user's own, closed to others, are entered; a link at such a name never is.
  static std::size_t removeLeftovers();

 private:
  platform::PrivateFolder folder_;
  std::optional<platform::File> lock_;
};

// A CHD image's CD written out for reading (check, verify, extract): its cue sheet is sheet().
class ExtractedChd {
 public:
  ExtractedChd(const Chdman& chdman, const std::filesystem::path& chd, const ChdmanWatch& watch);
  std::filesystem::path sheet() const { return folder_.sheet(); }

 private:
  ChdWorkFolder folder_;
};

}  // namespace quill
