#pragma once
// The replace run's result under construction: a hidden file beside the image, named
// ".NAME.quillmere-XXXXXX", created exclusively with the image's permissions, and locked for as
// long as the run holds it, so that a later run can tell the leftover of a killed run (unlocked)
// from a copy in use. It is removed when the object goes, unless it has replaced the image.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/image_file.h"

namespace quill {

class WorkingCopy {
 public:
  // Creates the copy beside `image` (a path with its links resolved). Where the filesystem shares
  // extents the copy is a clone of `original` at once; otherwise it starts empty, as long as the
  // original, and the bytes the run does not write are copied in by fillUnwritten.
  WorkingCopy(const std::filesystem::path& image, const platform::File& original);
  ~WorkingCopy();
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool isClone() const { return isClone_; }
  ImageFile& image() { return image_; }

  // Copies from the original every byte of its first `length` that the run has not written.
  void fillUnwritten(const platform::File& original, std::uint64_t length, const std::function<void()>& betweenPieces);

  // Lets go of the copy (and its lock) for another program to write it by its path, as chdman
  // does: Windows lets no other program write a file held open. Whoever holds the image's own
  // lock is the only run that removes leftovers, so the copy stays safe meanwhile.
  void releaseForAnotherWriter() { image_.close(); }

  // Puts the copy on the disk and renames it over `image`; the original keeps the name
  // `keepOriginalAs` first, when given. The folder's new entries are put on the disk too.
  void replace(const std::filesystem::path& image, const std::optional<std::filesystem::path>& keepOriginalAs);

  // The name prefix of this image's working copies.
  static std::string namePrefix(const std::filesystem::path& image);

  // Removes the working copies of this image that no run holds: leftovers of runs that were
  // killed. Gives their paths.
  static std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& image);

 private:
  std::filesystem::path path_;
  ImageFile image_;
  bool isClone_ = false;
  bool replaced_ = false;
};

// The name under which the replace run keeps the unpatched image: NAME.orig.EXT beside it.
std::filesystem::path keptOriginalPath(const std::filesystem::path& image);

}  // namespace quill
