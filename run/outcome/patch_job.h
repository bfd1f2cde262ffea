#pragma once

#include <filesystem>

namespace quill {

enum class RunMode {
  // The result is built in a working copy beside the image, checked, and renamed over the image:
  // until that rename the image is untouched, whatever happens.
  Replace,
  // The image itself is written, after every game file has been patched into a private folder;
  // an interruption after the first write leaves it partly patched.
  InPlace,
};

// What the front end hands to the run: the two files, and how to run.
struct PatchJob {
  std::filesystem::path imagePath;
  std::filesystem::path patchPath;
  RunMode mode = RunMode::Replace;
  // Replace run only: the unpatched image keeps a second name, NAME.orig.EXT.
  bool keepOriginal = false;
  // Set by the CHD run for the CD it wrote out into its private folder: nobody else sees that
  // image, and it is thrown away when the run stops, so its in-place run keeps no journal.
  bool privateImage = false;
};

}  // namespace quill
