/*
 * Shows a run's stages and its final message on a console, with shared state tying the calls
 * together. On a terminal, setStatusText closes the previous line, the progress calls redraw the
 * open line in place, and showMessage closes it. Elsewhere, a status is held pending and printed
 * only when a later status or message follows it.
 */
#include "cli/console_run_view.h"

#include <algorithm>
#include <utility>

#include "cli/stage_progress.h"

namespace quill::cli {
namespace {

// When there is no newline, find gives npos, so substr returns the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

ConsoleRunView::ConsoleRunView(std::FILE* out, std::FILE* err, bool onTerminal, std::function<Clock::time_point()> now)
    : out_(out), err_(err), onTerminal_(onTerminal), now_(std::move(now)) {}

void ConsoleRunView::setStatusText(const std::string& text) {
  // A new status ends the work of the one before.
  if (onTerminal_) {
    endLine(true);
  } else {
    printPendingStatus();
  }
  stage_ = text;
  hasRange_ = false;
  position_ = 0;
  statusPending_ = true;
  if (onTerminal_) drawLine();
}

void ConsoleRunView::printPendingStatus() {
  if (!statusPending_ || !stage_) return;
  std::fprintf(out_, "%s\n", stage_->c_str());
  std::fflush(out_);
  statusPending_ = false;
}

void ConsoleRunView::resetProgress() {
  position_ = 0;
  if (hasRange_) drawLine();
}

void ConsoleRunView::setProgressRange(int maximum) {
  // A maximum below 1 becomes 1, so drawLine never divides by zero: setProgressRange(0) gives
  // maximum_ 1.
  maximum_ = std::max(maximum, 1);
  position_ = std::min(position_, maximum_);
  hasRange_ = true;
  rangeStart_ = now_();
  drawLine();
}

void ConsoleRunView::stepProgress() {
  position_ = std::min(position_ + 1, maximum_);
  drawLine();
}

void ConsoleRunView::drawLine() {
  if (!onTerminal_ || !stage_) return;
  std::optional<int> percent;
  std::optional<std::chrono::seconds> left;
  if (hasRange_) {
    // Position 3 of 8 gives 300 / 8 = 37 percent; the long long product keeps large positions from
    // overflowing int.
    percent = static_cast<int>(static_cast<long long>(position_) * 100 / maximum_);
    left = estimateTimeLeft(position_, maximum_, now_() - rangeStart_);
  }
  const std::string text = stageLineText(*stage_, percent, left);
  // Steps that change neither the percent nor the estimate write nothing.
  if (text == drawn_) return;
  // Blanks over what a longer line before left on the screen.
  const std::size_t leftover = drawn_.size() > text.size() ? drawn_.size() - text.size() : 0;
  // The carriage return is written only when a line is open, so a stage's first line starts where
  // the cursor is.
  std::fprintf(out_, "%s%s%s", drawn_.empty() ? "" : "\r", text.c_str(), std::string(leftover, ' ').c_str());
  std::fflush(out_);
  drawn_ = text;
  statusPending_ = false;
}

void ConsoleRunView::endLine(bool workDone) {
  if (drawn_.empty()) return;
  if (workDone && hasRange_ && position_ < maximum_) {
    position_ = maximum_;
    drawLine();
  }
  std::fputc('\n', out_);
  std::fflush(out_);
  drawn_.clear();
}

void ConsoleRunView::showMessage(const std::string& text, const std::optional<std::string>& caption) {
  // For example, stage "Operation complete" with no range, and the message "Operation
  // complete.\nDetails", counts as a repeat.
  const bool repeatsStatus = !caption && stage_ && !hasRange_ && firstLine(text) == *stage_ + ".";
  if (onTerminal_) {
    if (repeatsStatus && !drawn_.empty()) {
      // The message takes the status's line: the line is blanked, then written from its start.
      std::fprintf(out_, "\r%s\r", std::string(drawn_.size(), ' ').c_str());
      drawn_.clear();
    } else {
      endLine(!caption);
    }
  } else {
    // Clearing the pending flag drops the repeated status, so only the message is printed.
    if (repeatsStatus) statusPending_ = false;
    printPendingStatus();
  }
  if (caption) {
    std::fprintf(err_, "%s: %s\n", caption->c_str(), text.c_str());
    std::fflush(err_);
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
  }
}

}  // namespace quill::cli
