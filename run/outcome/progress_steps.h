#pragma once
// A progress bar of 100 steps over work counted in units (sectors, bytes).

#include <cstdint>

#include "run/outcome/run_view.h"

namespace quill {

class ProgressSteps {
 public:
  static constexpr int kSteps = 100;

  // Resets the view's progress to a range of kSteps over `total` units.
  ProgressSteps(RunView& view, std::uint64_t total) : view_(view), total_(total) {
    view_.resetProgress();
    view_.setProgressRange(kSteps);
  }
  // Steps the view's progress up to `done` of the total; nothing to do is all done.
  void reach(std::uint64_t done) {
    const int target = total_ == 0 ? kSteps : static_cast<int>(done * kSteps / total_);
    for (; shown_ < target; ++shown_) view_.stepProgress();
  }

 private:
  RunView& view_;
  std::uint64_t total_;
  int shown_ = 0;
};

}  // namespace quill
