#pragma once
// What a terminal shows of a stage while it works: one line, redrawn in place, with the stage's
// name and, once the stage has reported a range, how far it is and about how long is left:
//   Patching game files  37%  about 2 min left

#include <chrono>
#include <optional>
#include <string>

namespace quill::cli {

// About how long the rest of a stage takes, from how long its first `position` steps of
// `maximum` took. None until there is enough to judge by, and once the stage is done.
std::optional<std::chrono::seconds> estimateTimeLeft(int position, int maximum, std::chrono::steady_clock::duration elapsed);

// "about 5 s left", "about 40 s left", "about 3 min left": rounded up, coarser as it grows.
std::string timeLeftText(std::chrono::seconds left);

// The line: the name alone, or the name, the percent and the time left when known.
std::string stageLineText(const std::string& stage, std::optional<int> percent, std::optional<std::chrono::seconds> left);

}  // namespace quill::cli
