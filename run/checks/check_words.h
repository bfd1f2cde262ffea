#pragma once
// What check says of the release checks' report and of an image's checks, in the words of
// run_words.h.

#include <filesystem>
#include <string>
#include <vector>

#include "run/checks/image_checks.h"
#include "run/checks/patched_layout.h"
#include "run/checks/release_checks.h"

namespace quill {

// check's lines for the three release checks of an image, in the run's order.
std::vector<std::string> releaseCheckLines(const ReleaseReport& report);

// What check says of an image that fails a release check: partly patched or damaged (and what
// does not hold), already patched, or not the release.
std::string notTheReleaseVerdict(const PatchStateVerdict& patchState);

// check's last line: whether apply would accept the image, and if not, why.
std::string checkVerdict(const ImageChecks& checks, const std::filesystem::path& image);

}  // namespace quill
