#pragma once
// The private folder (a RunFolder) in which chdman writes a CHD image's CD out: a cue sheet and a
// raw image, once more for the check of a new CHD. chdman alone writes into it, by path; the run
// removes those names, and the folder, when the object goes.

#include <filesystem>

#include "run/in_place/run_folder.h"

namespace quill {

class ChdFolder : public RunFolder {
 public:
  // Makes the folder and takes its lock; throws platform::FileError.
  ChdFolder();

  std::filesystem::path sheet() const { return sheet_; }
  std::filesystem::path image() const { return image_; }
  std::filesystem::path checkSheet() const { return checkSheet_; }
  std::filesystem::path checkImage() const { return checkImage_; }

 private:
  std::filesystem::path sheet_;
  std::filesystem::path image_;
  std::filesystem::path checkSheet_;
  std::filesystem::path checkImage_;
};

}  // namespace quill
