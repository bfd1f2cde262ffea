// What the console shows of a run: on a terminal one line per stage, redrawn in place with its
// percent and, once there is enough to judge by, the time left; elsewhere plain lines.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/console_run_view.h"

namespace quill::cli {
namespace {

using namespace std::chrono_literals;

// A file in memory that the view writes to, read back whole.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile(), &std::fclose) {}
  std::FILE* get() const { return file_.get(); }
  std::string text() const {
    std::fflush(file_.get());
    std::rewind(file_.get());
    std::string text;
    for (int c; (c = std::fgetc(file_.get())) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

// The run's view operations as a replace run makes them, with the clock moving a second a step.
std::string showRun(bool onTerminal, const std::string& message) {
  CapturedStream out;
  CapturedStream err;
  auto clock = ConsoleRunView::Clock::time_point();
  ConsoleRunView view(out.get(), err.get(), onTerminal, [&clock] { return clock; });
  view.setStatusText("Altering boot sectors");
  view.setStatusText("Patching game files");
  view.resetProgress();
  view.setProgressRange(4);
  for (int step = 0; step < 4; ++step) {
    clock += 1s;
    view.stepProgress();
  }
  view.setStatusText("Verifying the patched image");
  view.resetProgress();
  view.setProgressRange(100);
  clock += 10s;
  view.stepProgress();
  view.setStatusText("Operation complete");
  view.showMessage(message, std::nullopt);
  return out.text() + err.text();
}

TEST(ConsoleRunView, OnATerminalEachStageIsOneLineWithItsPercentAndTimeLeft) {
  EXPECT_EQ(showRun(true, "Operation complete."),
            "Altering boot sectors\n"
            "Patching game files"
            "\rPatching game files  0%"
            "\rPatching game files  25%"
            "\rPatching game files  50%  about 2 s left"
            "\rPatching game files  75%  about 1 s left"
            "\rPatching game files  100%               \n"  // blanks over the longer line
            "Verifying the patched image"
            "\rVerifying the patched image  0%"
            "\rVerifying the patched image  1%"
            "\rVerifying the patched image  100%\n"  // a stage that ends is shown done
            "Operation complete"
            "\r                  \rOperation complete.\n");
}

TEST(ConsoleRunView, ElsewhereTheStagesArePlainLines) {
  EXPECT_EQ(showRun(false, "Operation complete."),
            "Altering boot sectors\nPatching game files\nVerifying the patched image\nOperation complete.\n");
  // A success message of two lines still says the status once.
  EXPECT_EQ(showRun(false, "Operation complete.\nThe unpatched image is kept as 'x.orig.bin'."),
            "Altering boot sectors\nPatching game files\nVerifying the patched image\n"
            "Operation complete.\nThe unpatched image is kept as 'x.orig.bin'.\n");
}

TEST(ConsoleRunView, AFailureEndsTheStageLineWhereItStopped) {
  CapturedStream out;
  CapturedStream err;
  ConsoleRunView view(out.get(), err.get(), true);
  view.setStatusText("Patching game files");
  view.setProgressRange(4);
  view.stepProgress();
  view.showMessage("Cancelled. The image is unchanged.", "Error");
  EXPECT_EQ(out.text(), "Patching game files\rPatching game files  0%\rPatching game files  25%\n");
  EXPECT_EQ(err.text(), "Error: Cancelled. The image is unchanged.\n");
}

}  // namespace
}  // namespace quill::cli
