#pragma once
// The run's view on a console: status texts as lines, a progress bar redrawn in place on a
// terminal (nothing per step when the output is a file or a pipe), and the final message.

#include <cstdio>
#include <optional>
#include <string>

#include "run/run_view.h"

namespace quill::cli {

class ConsoleRunView : public RunView {
 public:
  ConsoleRunView(std::FILE* out, std::FILE* err, bool drawProgressBar);

  void setStatusText(const std::string& text) override;
  void resetProgress() override;
  void setProgressRange(int maximum) override;
  void stepProgress() override;
  // The console does not ask: a run that needs an answer stops, and the message says what to do.
  bool askYesNo(const std::string&) override { return false; }

  // The run's one message, once it has ended: a success on standard output, anything under a
  // caption on standard error as "Caption: text". Ends the bar's line and prints a status still
  // pending first.
  void showMessage(const std::string& text, const std::optional<std::string>& caption);

 private:
  void drawBar();
  // Ends the bar's line; a bar whose work is done is shown full first.
  void endBarLine(bool workDone);
  void printPendingStatus();

  std::FILE* out_;
  std::FILE* err_;
  bool drawProgressBar_;
  bool barOnScreen_ = false;
  // A status is printed once something follows it, so that the success message, which repeats the
  // last status, is printed alone.
  std::optional<std::string> pendingStatus_;
  int position_ = 0;
  int maximum_ = 100;
};

}  // namespace quill::cli
