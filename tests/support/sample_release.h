#pragma once
// A small release-like image and a patch that changes a few of its files: the demo's files, and
// a fixture for tests that need a whole run to succeed.

#include <filesystem>

#include "support/synthetic_image.h"

namespace quill::test {

struct SampleRelease {
  SyntheticImage image;
  std::filesystem::path patchPath;
};

// Writes image.bin and patch.qpf into the folder.
SampleRelease writeSampleRelease(const std::filesystem::path& folder);

}  // namespace quill::test
