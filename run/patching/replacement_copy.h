#pragma once
// The replace run's result under construction, the copy that replaces the image: a hidden file
// beside the image, named ".NAME.quillmere-XXXXXX", created exclusively with the image's
// permissions, and locked for as long as the run holds it, so that a later run can tell the
// leftover of a killed run (unlocked) from a copy in use. It is removed when the object goes, unless it has replaced the image.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "platform/leftover_files.h"
#include "run/patching/sectors_left_alone.h"

namespace quill {

class ReplacementCopy {
 public:
  // Creates the copy beside `image` (a path with its links resolved). Where the filesystem shares
  // extents the copy is a clone of `original` at once; otherwise it starts empty and takes no
  // room until reserve(), and the bytes the run does not write are copied in by fillUnwritten.
  ReplacementCopy(const std::filesystem::path& image, const platform::File& original);

  // Makes an empty copy `length` bytes long (a clone already is).
  void reserve(std::uint64_t length);

  // Whether the copy's filesystem can give a file a second name, tried on the copy itself: the
  // system's reason when it cannot (FAT, exFAT), or nothing.
  std::optional<std::string> whyNoSecondName();
  ~ReplacementCopy();
  ReplacementCopy(const ReplacementCopy&) = delete;
  ReplacementCopy& operator=(const ReplacementCopy&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool isClone() const { return isClone_; }
  // True once the copy has the image's name.
  bool hasReplaced() const { return replaced_; }
  ImageFile& image() { return image_; }

  // Copies from the original every byte of its first `length` that the run has not written and
  // that is not among `copiedAlready` (copied beside the writing).
  void fillUnwritten(const platform::File& original, std::uint64_t length, const ByteRanges& copiedAlready,
                     const std::function<void()>& betweenPieces);

  // Lets go of the copy (and its lock) for another program to write it by its path, as chdman
  // does: Windows lets no other program write a file held open. Whoever holds the image's own
  // lock is the only run that removes leftovers, so the copy stays safe meanwhile.
  void releaseForAnotherWriter() { image_.close(); }

  // Puts the copy on the disk and renames it over `image`; the original keeps the name
  // `keepOriginalAs` first, when given. The folder's new entries are put on the disk too. A
  // failed rename takes the second name away again; a failure after it throws RunError
  // (PatchedUnconfirmed): the image is patched, its place on the disk not confirmed.
  void replace(const std::filesystem::path& image, const std::optional<std::filesystem::path>& keepOriginalAs);

  // The name prefix of this image's working copies.
  static std::string namePrefix(const std::filesystem::path& image);

  // Removes the working copies of this image that no run holds: leftovers of runs that were
  // killed. Names of another user's are passed over (see removeUnlockedLeftovers).
  static platform::LeftoverSweep removeLeftovers(const std::filesystem::path& image);

 private:
  std::filesystem::path path_;
  ImageFile image_;
  bool isClone_ = false;
  bool replaced_ = false;
};

// NAME.orig.EXT when it is a second name of the image itself: what a run killed between giving
// the image that name and renaming its copy over it leaves. Removes it and gives its path; a
// name that belongs to another file is left alone.
std::optional<std::filesystem::path> removeLeftoverKeptName(const std::filesystem::path& image,
                                                            const platform::File& imageFile);

// The name under which the replace run keeps the unpatched image: NAME.orig.EXT beside it.
std::filesystem::path keptOriginalPath(const std::filesystem::path& image);

}  // namespace quill
