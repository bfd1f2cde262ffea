/*
 * Tests the three helpers behind a stage's progress line. estimateTimeLeft gives a remaining time
 * only when the position is inside a nonzero range and enough time and work have gone by.
 * timeLeftText words a duration more coarsely as it grows. stageLineText joins the stage name, the
 * percent and the time left into one line.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "cli/stage_progress.h"

namespace quill::cli {
namespace {

using std::chrono::seconds;

// The estimate scales linearly. At 286 of 1144, a quarter, after 10 s the stage takes 40 s in all,
// so 30 s remain. At 99 of 100 after 99 s, about 1 s remains.
TEST(StageProgress, EstimatesTheTimeLeftOnlyFromEnoughWork) {
  const struct {
    int position;
    int maximum;
    seconds elapsed;
    std::optional<seconds> left;
  } cases[] = {
      {0, 1144, seconds(10), std::nullopt},       // nothing done yet
      {572, 1144, seconds(1), std::nullopt},      // too soon to judge
      {10, 1144, seconds(30), std::nullopt},      // too little of the stage to judge by
      {572, 1144, seconds(60), seconds(60)},      // halfway
      {286, 1144, seconds(10), seconds(30)},      // a quarter
      {1144, 1144, seconds(60), std::nullopt},    // done
      {1200, 1144, seconds(60), std::nullopt},    // past the end
      {5, 0, seconds(60), std::nullopt},          // no range
      {99, 100, seconds(99), seconds(1)},         // a fraction of a second is rounded up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.maximum));
    EXPECT_EQ(estimateTimeLeft(c.position, c.maximum, c.elapsed), c.left);
  }
}

// Under a minute the seconds round up to the next ten once past 10, so 11 s reads as 20 and 59 s
// as 60. Zero still reads as 1 s. From a minute on it counts whole minutes rounded up, so 61 s
// reads as 2 min.
TEST(StageProgress, SaysTheTimeLeftCoarserAsItGrows) {
  EXPECT_EQ(timeLeftText(seconds(0)), "about 1 s left");
  EXPECT_EQ(timeLeftText(seconds(7)), "about 7 s left");
  EXPECT_EQ(timeLeftText(seconds(11)), "about 20 s left");
  EXPECT_EQ(timeLeftText(seconds(59)), "about 60 s left");
  EXPECT_EQ(timeLeftText(seconds(60)), "about 1 min left");
  EXPECT_EQ(timeLeftText(seconds(61)), "about 2 min left");
  EXPECT_EQ(timeLeftText(seconds(3600)), "about 60 min left");
}

// A time left without a percent is dropped as well. The parts are separated by two spaces, and 100
// s is worded as 2 min.
TEST(StageProgress, LineHoldsTheNameThenThePercentAndTheTimeLeft) {
  EXPECT_EQ(stageLineText("Altering boot sectors", std::nullopt, std::nullopt), "Altering boot sectors");
  EXPECT_EQ(stageLineText("Patching game files", 37, std::nullopt), "Patching game files  37%");
  EXPECT_EQ(stageLineText("Patching game files", 37, seconds(100)), "Patching game files  37%  about 2 min left");
  EXPECT_EQ(stageLineText("Patching game files", std::nullopt, seconds(100)), "Patching game files");
}

}  // namespace
}  // namespace quill::cli
