/*
 * Turns a stage's progress into the line a terminal redraws: a time-left estimate from the steps
 * done so far, its rounded wording, and the assembled line.
 */
#include "cli/stage_progress.h"

#include <algorithm>

namespace quill::cli {
namespace {

using std::chrono::seconds;

// An estimate from less than this is a guess: the first steps include opening and warming caches.
constexpr auto kLeastElapsed = seconds(2);
constexpr int kLeastPercent = 2;

}  // namespace

std::optional<seconds> estimateTimeLeft(int position, int maximum, std::chrono::steady_clock::duration elapsed) {
  // None for an empty range, before the first step and once the last step is reached, so a
  // finished stage shows no time left.
  if (maximum <= 0 || position <= 0 || position >= maximum) return std::nullopt;
  // Example: 3 of 200 steps gives 300 < 400, under 2%, so there is no estimate yet.
  if (elapsed < kLeastElapsed || position * 100 < kLeastPercent * maximum) return std::nullopt;
  const double perStep = std::chrono::duration<double>(elapsed).count() / position;
  // Adding 0.999 before truncating rounds up: 32.5 s becomes 33, while exactly 32 stays 32.
  return seconds(static_cast<seconds::rep>(perStep * (maximum - position) + 0.999));
}

std::string timeLeftText(seconds left) {
  const auto count = std::max<seconds::rep>(left.count(), 1);
  if (count < 10) return "about " + std::to_string(count) + " s left";
  // Rounds up to tens: 41 s reads "about 50 s left".
  if (count < 60) return "about " + std::to_string((count + 9) / 10 * 10) + " s left";
  return "about " + std::to_string((count + 59) / 60) + " min left";
}

std::string stageLineText(const std::string& stage, std::optional<int> percent, std::optional<seconds> left) {
  std::string line = stage;
  if (percent) line += "  " + std::to_string(*percent) + "%";
  if (percent && left) line += "  " + timeLeftText(*left);
  return line;
}

}  // namespace quill::cli
