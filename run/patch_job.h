#pragma once

#include <filesystem>

#include "run/run_view.h"

namespace quill {

// What the front end hands to the worker: where to report, and the two files.
struct PatchJob {
  RunView* dialog;  // not owned; carries out the run's view operations
  std::filesystem::path imagePath;
  std::filesystem::path patchPath;
};

}  // namespace quill
