#include "cli/console_run_view.h"

#include <algorithm>

namespace quill::cli {
namespace {
constexpr int kBarWidth = 40;
}

ConsoleRunView::ConsoleRunView(std::FILE* out, std::FILE* err, bool drawProgressBar)
    : out_(out), err_(err), drawProgressBar_(drawProgressBar) {}

void ConsoleRunView::setStatusText(const std::string& text) {
  // A new status ends the work of the one before: its bar is shown full.
  endBarLine(true);
  printPendingStatus();
  pendingStatus_ = text;
}

void ConsoleRunView::printPendingStatus() {
  if (!pendingStatus_) return;
  std::fprintf(out_, "%s\n", pendingStatus_->c_str());
  std::fflush(out_);
  pendingStatus_.reset();
}

void ConsoleRunView::resetProgress() {
  position_ = 0;
  drawBar();
}

void ConsoleRunView::setProgressRange(int maximum) {
  maximum_ = std::max(maximum, 1);
  drawBar();
}

void ConsoleRunView::stepProgress() {
  position_ = std::min(position_ + 1, maximum_);
  drawBar();
}

void ConsoleRunView::drawBar() {
  if (!drawProgressBar_) return;
  printPendingStatus();
  const int filled = position_ * kBarWidth / maximum_;
  std::fprintf(out_, "\r[%s%s] %d/%d", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(), position_,
               maximum_);
  std::fflush(out_);
  barOnScreen_ = true;
}

void ConsoleRunView::endBarLine(bool workDone) {
  if (!barOnScreen_) return;
  if (workDone && position_ < maximum_) {
    position_ = maximum_;
    drawBar();
  }
  std::fputc('\n', out_);
  barOnScreen_ = false;
}

void ConsoleRunView::showMessage(const std::string& text, const std::optional<std::string>& caption) {
  endBarLine(!caption);
  // The success message repeats the last status ("Operation complete"): the line is said once.
  if (pendingStatus_ && !caption && text == *pendingStatus_ + ".") pendingStatus_.reset();
  printPendingStatus();
  if (caption) {
    std::fprintf(err_, "%s: %s\n", caption->c_str(), text.c_str());
    std::fflush(err_);
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
  }
}

}  // namespace quill::cli
