// The dialog as the run's view: operations called from a worker thread take effect on the UI
// thread before they return, and the same operations called on the UI thread run at once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "patcher_dialog_test_fixture.h"

namespace quill {
namespace {

using test::controlStates;
using test::ExpectMessageBox;
using test::pumpEventsUntil;

using DialogRunView = test::PatcherDialogFixture;

// A worker that calls the view and then says it is done; the UI thread handles events meanwhile.
template <typename Work>
void onWorker(Work work) {
  std::atomic<bool> done = false;
  std::thread worker([&] {
    work();
    done = true;
  });
  pumpEventsUntil([&] { return done.load(); });
  worker.join();
}

TEST_F(DialogRunView, WorkerOperationsHaveTakenEffectWhenTheyReturn) {
  RunView& view = *dialog;
  // The pump stops as soon as the worker is done; an operation that had only been queued would
  // still be waiting then, and the checks below would see the old state.
  onWorker([&] {
    view.setProgressRange(1144);
    view.resetProgress();
    for (int step = 0; step < 1143; ++step) view.stepProgress();
  });
  test::ControlStates states = controlStates(*dialog);
  EXPECT_EQ(states.progressRange, 1144);
  EXPECT_EQ(states.progressValue, 1143);

  onWorker([&] { view.setStatusText("Reinserting patched files"); });
  EXPECT_EQ(controlStates(*dialog).statusText, "Reinserting patched files");

  onWorker([&] { view.resetProgress(); });
  EXPECT_EQ(controlStates(*dialog).progressValue, 0);

  onWorker([&] { dialog->setBusy(true); });
  EXPECT_TRUE(dialog->isBusy());
  onWorker([&] { dialog->setBusy(false); });
  EXPECT_FALSE(dialog->isBusy());
}

TEST_F(DialogRunView, StepsStopAtTheEndOfTheBar) {
  onWorker([&] {
    RunView& view = *dialog;
    view.setProgressRange(3);
    view.resetProgress();
    for (int step = 0; step < 5; ++step) view.stepProgress();
  });
  EXPECT_EQ(controlStates(*dialog).progressValue, 3);
}

TEST_F(DialogRunView, RestoreIdleControlsFromTheWorker) {
  // As "Patch it!" leaves them for a run.
  dialog->setWorkerStarter([](PatchJob) { return std::thread([] {}); });
  const auto image = temp.file("image.bin");
  test::writeFileBytes(image, std::vector<std::uint8_t>(16, 0));
  typePaths(image, image);
  ASSERT_TRUE(click(kPatchItButton));
  EXPECT_EQ(controlStates(*dialog).enabled, test::runningEnabling());
  onWorker([&] {
    dialog->setStatusText("Patching game files");
    dialog->restoreIdleControls();
    dialog->setBusy(false);
  });
  const test::ControlStates states = controlStates(*dialog);
  EXPECT_EQ(states.enabled, test::idleEnabling());
  EXPECT_EQ(states.statusText, "Patching game files");
}

TEST_F(DialogRunView, MessagesFromTheWorkerAreShownOnTheUiThreadWhileItWaits) {
  const struct {
    std::optional<std::string> caption;
    const char* shownCaption;
  } cases[] = {{std::nullopt, "patcher"}, {"Error", "Error"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shownCaption);
    std::atomic<bool> returned = false;
    bool returnedWhileShown = true;
    wxTEST_DIALOG(
        onWorker([&] {
          dialog->showMessage("Line one\nline two", c.caption);
          returned = true;
        }),
        ExpectMessageBox(dialog.get(), "Line one\nline two", c.shownCaption,
                         [&] { returnedWhileShown = returned.load(); }));
    EXPECT_FALSE(returnedWhileShown) << "the worker waits until the box is dismissed";
    EXPECT_TRUE(returned);
  }
}

TEST_F(DialogRunView, OperationsOnTheUiThreadRunAtOnce) {
  // A run on the UI thread itself must not wait for its own thread.
  dialog->setProgressRange(10);
  dialog->stepProgress();
  dialog->setStatusText("Altering boot sectors");
  EXPECT_EQ(controlStates(*dialog).progressValue, 1);
  EXPECT_EQ(controlStates(*dialog).statusText, "Altering boot sectors");
  wxTEST_DIALOG(dialog->showMessage("Operation complete.", std::nullopt),
                ExpectMessageBox(dialog.get(), "Operation complete.", "patcher"));
}

TEST_F(DialogRunView, StatusTextIsShownAsWritten) {
  // No mnemonic processing: an ampersand stays.
  onWorker([&] { dialog->setStatusText("Files & folders"); });
  EXPECT_EQ(controlStates(*dialog).statusText, "Files & folders");
}

}  // namespace
}  // namespace quill
