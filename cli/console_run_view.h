#pragma once
// The run's view on a console. On a terminal each stage is one line, redrawn in place, with the
// stage's name and, while it reports progress, its percent and about how long is left. To a file
// or a pipe the stages are plain lines, without progress. Then the run's final message.

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "run/outcome/run_view.h"

namespace quill::cli {

class ConsoleRunView : public RunView {
 public:
  using Clock = std::chrono::steady_clock;

  // `onTerminal`: the output is a terminal, where lines can be redrawn. `now` is the clock that
  // times the stages; tests put in their own.
  ConsoleRunView(std::FILE* out, std::FILE* err, bool onTerminal, std::function<Clock::time_point()> now = Clock::now);

  void setStatusText(const std::string& text) override;
  void resetProgress() override;
  void setProgressRange(int maximum) override;
  void stepProgress() override;
  // The console does not ask: a run that needs an answer stops, and the message says what to do.
  bool askYesNo(const std::string&) override { return false; }

  // The run's one message, once it has ended: a success on standard output, anything under a
  // caption on standard error as "Caption: text". A success whose first line repeats the last
  // status ("Operation complete" then "Operation complete.") is said once.
  void showMessage(const std::string& text, const std::optional<std::string>& caption);

 private:
  // Terminal: redraws the stage's line when its text has changed.
  void drawLine();
  // Terminal: ends the stage's line; a stage whose work is done is shown at 100% first.
  void endLine(bool workDone);
  // Elsewhere: prints the status waiting to be printed.
  void printPendingStatus();

  std::FILE* out_;
  std::FILE* err_;
  bool onTerminal_;
  std::function<Clock::time_point()> now_;

  std::optional<std::string> stage_;
  // Elsewhere, a status is printed once something follows it, so that a success message that
  // repeats it is printed alone.
  bool statusPending_ = false;
  // The stage has said how much work it has: only then is a percent true.
  bool hasRange_ = false;
  int position_ = 0;
  int maximum_ = 1;
  Clock::time_point rangeStart_{};
  // What the terminal's current line shows; empty when no line is open.
  std::string drawn_;
};

}  // namespace quill::cli
