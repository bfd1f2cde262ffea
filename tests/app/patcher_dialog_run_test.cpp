// Runs through the dialog on a synthetic release-like image: the controls during and after a run,
// the busy dialog refusing to close, and the single message that ends each run.

#include <gtest/gtest.h>

#include <wx/checkbox.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "patcher_dialog_test_fixture.h"
#include "platform/fault_injection.h"
#include "support/huffman_encoder.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"

namespace quill {
namespace {

using test::controlStates;
using test::ControlStates;
using test::ExpectMessageBox;

// Builds on the fixture's shown dialog with the steps of one run. It writes a patch, clicks "Patch
// it!", and checks the controls at three points: just after the click, while the run's closing
// message is up, and once the run has ended.
class PatcherDialogRun : public test::PatcherDialogFixture {
 protected:
  // Writes a patch with one change and a readme of 300 'r' bytes, encoded by encodeBlock, into the
  // test's temporary folder, and returns its path for typing into the patch field.
  std::filesystem::path writePatch(const char* name) {
    const std::vector<std::uint8_t> readme(300, 'r');
    const auto path = temp.file(name);
    test::PatchFileBuilder::withOneChange().readme(300, test::encodeBlock(readme)).writeTo(path);
    return path;
  }

  // What the dialog looked like while the run's message was up.
  struct DuringMessage {
    ControlStates states;
    bool busy = false;
    bool closeRefused = false;
    bool patchItClicked = false;
  };

  // Clicks "Patch it!", checks the moment after, and runs until the run has left the dialog,
  // expecting `expectation` as its one message.
  template <typename Expectation>
  void runExpecting(const Expectation& expectation) {
    // click returns false for a disabled or missing button, so a run that cannot start stops this
    // helper here rather than waiting on a run that never began.
    ASSERT_TRUE(click(kPatchItButton));
    // The run is handed over; its worker waits for this thread before any view operation.
    const ControlStates started = controlStates(*dialog);
    EXPECT_EQ(started.enabled, test::runningEnabling());
    EXPECT_TRUE(dialog->isBusy()) << "busy before the worker does anything";
    // (The close box and Esc now cancel the run: patcher_dialog_cancel_test.cpp.)
    EXPECT_FALSE(click(kPatchItButton)) << "no second run";
    // Events are pumped until the run clears isBusy, and each modal box shown meanwhile is
    // answered by `expectation`, in order.
    wxTEST_DIALOG(test::pumpEventsUntil([this] { return !dialog->isBusy(); }), expectation);
    // The run's message ends the run, not the dialog: it stays shown.
    EXPECT_TRUE(dialog->IsShown());
  }

  // The callback captures `during` by reference, so the DuringMessage must outlive the
  // wxTEST_DIALOG whose message box calls it.
  std::function<void()> recordInto(DuringMessage& during) {
    return [this, &during] {
      during.states = controlStates(*dialog);
      during.busy = dialog->isBusy();
      // Close() returns false when the close is vetoed, so closeRefused is true only if the busy
      // dialog kept itself open.
      during.closeRefused = !dialog->Close();
      // Recorded as a click that happened, so expectRunningWhileMessageUp can require that "Patch
      // it!" stayed disabled under the box.
      during.patchItClicked = click(kPatchItButton);
    };
  }

  void expectIdleAfterRun(const std::filesystem::path& image, const std::filesystem::path& patch,
                          const char* status) {
    const ControlStates after = controlStates(*dialog);
    EXPECT_EQ(after.enabled, test::idleEnabling());
    EXPECT_EQ(after.statusText, status) << "the run's last status stays, greyed";
    // Compared as wxString built from c_str(), the same way typePaths put the paths into the
    // fields.
    EXPECT_EQ(after.imagePath, wxString(image.c_str())) << "the fields keep the run's paths";
    EXPECT_EQ(after.patchPath, wxString(patch.c_str()));
    EXPECT_FALSE(dialog->isBusy());
  }

  void expectRunningWhileMessageUp(const DuringMessage& during, const char* status) {
    EXPECT_EQ(during.states.enabled, test::runningEnabling());
    EXPECT_EQ(during.states.statusText, status);
    EXPECT_TRUE(during.busy);
    EXPECT_TRUE(during.closeRefused) << "the dialog cannot close while the run's box is up";
    EXPECT_FALSE(during.patchItClicked);
  }
};

// A full run on a synthetic image: the success box is captioned "patcher", and afterwards the
// dialog returns to idle with its status and paths kept.
TEST_F(PatcherDialogRun, CompletesUnderTheApplicationTitleAndReturnsToIdle) {
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("Tarnveil image.bin"));
  const auto patch = writePatch("tarnveil.qpf");
  typePaths(image.path, patch);

  DuringMessage during;
  runExpecting(ExpectMessageBox(dialog.get(), "Operation complete.", "patcher", recordInto(during)));
  expectRunningWhileMessageUp(during, "Operation complete");
  expectIdleAfterRun(image.path, patch, "Operation complete");
  const ControlStates after = controlStates(*dialog);
  // The bar is left full rather than reset, so progressValue equals progressRange.
  EXPECT_EQ(after.progressValue, after.progressRange) << "the bar keeps its last position, the end";
  // A kept copy would take the image's name with ".orig" before its extension; since the box is
  // unchecked, no such file exists.
  EXPECT_FALSE(std::filesystem::exists(temp.file("Tarnveil image.orig.bin"))) << "the box was not checked";
}

TEST_F(PatcherDialogRun, ACueSheetChosenAsTheImagePatchesItsDataTrack) {
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("Tarnveil (Track 1).bin"));
  const test::FileDigest before = test::digestFile(image.path);
  // The sheet names the track file in quotes because its name has spaces. It is the only file the
  // sheet points to.
  const std::string sheet = "FILE \"Tarnveil (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  test::writeFileBytes(temp.file("Tarnveil.cue"), std::vector<std::uint8_t>(sheet.begin(), sheet.end()));
  const auto patch = writePatch("tarnveil.qpf");

  // The file dialog is answered with the .cue path, so the image field is filled by Browse rather
  // than typed.
  wxTEST_DIALOG(EXPECT_TRUE(click(kBrowseImageButton)),
                test::ExpectFileDialog(dialog.get(), kImageFilter, wxString(temp.file("Tarnveil.cue").c_str())));
  EXPECT_TRUE(wxString(kImageFilter).Contains("*.cue"));
  type(kPatchPathField, wxString(patch.c_str()));
  runExpecting(ExpectMessageBox(dialog.get(), "Operation complete.", "patcher"));
  // The chosen .cue itself is not the file that changes; the .bin it names does.
  EXPECT_NE(test::digestFile(image.path), before) << "the sheet's data track was patched";
  // The field still shows the sheet, not the track file the run resolved.
  EXPECT_EQ(controlStates(*dialog).imagePath, wxString(temp.file("Tarnveil.cue").c_str()));
}

// A CHD image, through a stand-in chdman whose "CHD" is the raw image itself.
TEST_F(PatcherDialogRun, ACHDImageIsPatchedThroughChdmanWithItsStagesShown) {
  // PATH is narrowed to the folder of the chdman built for the tests, so the run finds that one.
  const std::filesystem::path standIn = QUILL_STAND_IN_CHDMAN;
  test::ScopedEnvironment path("PATH", standIn.parent_path().string());
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("Tarnveil (Disc 1).chd"));
  const test::FileDigest before = test::digestFile(image.path);
  const auto patch = writePatch("tarnveil.qpf");

  wxTEST_DIALOG(EXPECT_TRUE(click(kBrowseImageButton)), test::ExpectFileDialog(dialog.get(), kImageFilter, wxString(image.path.c_str())));
  type(kPatchPathField, wxString(patch.c_str()));
  runExpecting(ExpectMessageBox(dialog.get(), "Operation complete.", "patcher"));
  expectIdleAfterRun(image.path, patch, "Operation complete");
  EXPECT_NE(test::digestFile(image.path), before);
  const ControlStates after = controlStates(*dialog);
  EXPECT_EQ(after.progressValue, after.progressRange) << "chdman's last stage ran to 100%";
  std::vector<std::string> names;
  // Only the image and the patch remain in the folder: no working copy or unpacked image is left
  // beside them.
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Tarnveil (Disc 1).chd", "tarnveil.qpf"})) << "nothing left beside";
}

TEST_F(PatcherDialogRun, KeepTheUnpatchedImageKeepsItUnderASecondName) {
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("image.bin"));
  const test::FileDigest before = test::digestFile(image.path);
  const auto patch = writePatch("tarnveil.qpf");
  typePaths(image.path, patch);
  // The box is found by its id, so a control of another type would make the cast yield null and
  // stop the test.
  auto* keep = wxDynamicCast(dialog->FindWindow(kKeepOriginalBox), wxCheckBox);
  ASSERT_NE(keep, nullptr);
  EXPECT_FALSE(keep->GetValue()) << "unchecked when the dialog opens";
  keep->SetValue(true);

  // The message gives the kept copy's full path. For "image.bin" that is "image.orig.bin" in the
  // same folder.
  runExpecting(ExpectMessageBox(
      dialog.get(), "Operation complete.\nThe unpatched image is kept as '" + temp.file("image.orig.bin").string() + "'.",
      "patcher"));
  // The kept copy holds the image's bytes from before the run; the image itself has changed.
  EXPECT_EQ(test::digestFile(temp.file("image.orig.bin")), before);
  EXPECT_NE(test::digestFile(image.path), before);
  EXPECT_TRUE(keep->GetValue()) << "the choice stays for the next run";
}

TEST_F(PatcherDialogRun, WithNoRoomForAWorkingCopyTheRunOffersToPatchInPlace) {
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("image.bin"));
  const test::FileDigest before = test::digestFile(image.path);
  const auto patch = writePatch("tarnveil.qpf");
  typePaths(image.path, patch);
  // Each run's first measurement, for the working copy, finds no room; the in-place run's own
  // measurement, of the image's growth, finds some.
  int measured = 0;
  // measured counts FreeSpace calls. The first run's working-copy check (1) and the second's (2)
  // get ENOSPC; the second run's in-place growth check (3) is let through.
  platform::ScopedFaultHook full([&](platform::FileOperation operation, const std::filesystem::path&) {
    return operation == platform::FileOperation::FreeSpace && ++measured <= 2 ? std::optional(ENOSPC) : std::nullopt;
  });

  // No: the run ends with the reason, and the image is as it was.
  wxString refusal;
  // Both the click and the pumping sit inside wxTEST_DIALOG, because the question about patching
  // in place comes mid-run. It is answered No, and the error box follows.
  wxTEST_DIALOG(EXPECT_TRUE(click(kPatchItButton));
                test::pumpEventsUntil([this] { return !dialog->isBusy(); }),
                wxExpectModal<wxMessageDialog>(wxID_NO).Describe("the question about patching in place"),
                ExpectMessageBox::anyText(dialog.get(), &refusal, "Error"));
  // Only the start of the message is fixed; the text after it may vary, so anyText captures it
  // whole.
  EXPECT_TRUE(refusal.StartsWith("There is not enough free space for a working copy")) << refusal;
  EXPECT_EQ(test::digestFile(image.path), before);

  // Yes: the image is patched in place.
  wxTEST_DIALOG(EXPECT_TRUE(click(kPatchItButton));
                test::pumpEventsUntil([this] { return !dialog->isBusy(); }),
                wxExpectModal<wxMessageDialog>(wxID_YES).Describe("the question about patching in place"),
                ExpectMessageBox(dialog.get(), "Operation complete.", "patcher"));
  // The Yes answer lets the second run patch the image in place, so its digest now differs from
  // before.
  EXPECT_NE(test::digestFile(image.path), before);
  EXPECT_EQ(controlStates(*dialog).enabled, test::idleEnabling());
}

// The bar keeps a run's last position until the next run starts; that one starts from 0.
TEST_F(PatcherDialogRun, EveryRunStartsWithAnEmptyProgressBar) {
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("image.bin"));
  const auto patch = writePatch("tarnveil.qpf");
  typePaths(image.path, patch);
  runExpecting(ExpectMessageBox(dialog.get(), "Operation complete.", "patcher"));
  const ControlStates afterFirst = controlStates(*dialog);
  // Both checks are needed: a bar left at 0 after the first run would make the reset check below
  // prove nothing.
  ASSERT_GT(afterFirst.progressValue, 0);
  ASSERT_EQ(afterFirst.progressValue, afterFirst.progressRange) << "a full run fills the bar";

  // The second run is refused by the release checks, which do not move the bar.
  ASSERT_TRUE(click(kPatchItButton));
  // The check comes before any pumping, so the reset is made by the click itself, not by the run's
  // progress.
  EXPECT_EQ(controlStates(*dialog).progressValue, 0) << "reset as the run starts";
  wxString message;
  wxTEST_DIALOG(test::pumpEventsUntil([this] { return !dialog->isBusy(); }),
                ExpectMessageBox::anyText(dialog.get(), &message, "Error"));
  // The image has already been patched once, so the release check refuses it the second time.
  EXPECT_TRUE(message.StartsWith("Cannot patch this version of the game")) << message;
  EXPECT_EQ(controlStates(*dialog).progressValue, 0);
}

TEST_F(PatcherDialogRun, FailedReleaseCheckShowsItsMessageAndLeavesTheImage) {
  // With forgeSector22 off, sector 22 fails the release check's CRC32, so the run stops before
  // writing anything.
  test::SyntheticImageOptions options;
  options.forgeSector22 = false;
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("other release.bin"), options);
  const auto patch = writePatch("tarnveil.qpf");
  const test::FileDigest before = test::digestFile(image.path);
  typePaths(image.path, patch);

  // Twice: a failed run leaves the dialog ready for the next, which fails the same way.
  for (int run = 0; run < 2; ++run) {
    // Traces which of the two runs failed, since both expect the same box.
    SCOPED_TRACE(run);
    DuringMessage during;
    runExpecting(ExpectMessageBox(
        dialog.get(), "Cannot patch this version of the game:\nincorrect CRC32 on sector 22.",
        "Error", recordInto(during)));
    // The status keeps the stage in which the check failed, both while the box is up and
    // afterwards.
    expectRunningWhileMessageUp(during, "Altering boot sectors");
    expectIdleAfterRun(image.path, patch, "Altering boot sectors");
    EXPECT_EQ(test::digestFile(image.path), before) << "unchanged, byte for byte";
  }
}

TEST_F(PatcherDialogRun, FileErrorDuringTheRunEndsItWithOneMessage) {
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("image.bin"));
  const auto patch = writePatch("tarnveil.qpf");
  typePaths(image.path, patch);
  // "Patch it!" only opens the files; the run's first read of the patch fails.
  platform::ScopedFaultHook fault(
      [patch](platform::FileOperation operation, const std::filesystem::path& path) {
        return operation == platform::FileOperation::Read && path == patch ? std::optional(EIO)
                                                                         : std::nullopt;
      });
  wxString message;
  runExpecting(ExpectMessageBox::anyText(dialog.get(), &message, "Error"));
  // The error message must name the file that failed to read.
  EXPECT_TRUE(message.Contains(wxString(patch.c_str()))) << message;
  EXPECT_EQ(controlStates(*dialog).enabled, test::idleEnabling());
  EXPECT_FALSE(dialog->isBusy());
}

TEST_F(PatcherDialogRun, WorkerThatCannotStartIsReportedAndTheDialogReturnsToIdle) {
  const auto image = temp.file("image.bin");
  const auto patch = temp.file("patch.qpf");
  test::writeFileBytes(image, std::vector<std::uint8_t>(16, 0));
  test::writeFileBytes(patch, std::vector<std::uint8_t>(16, 0));
  typePaths(image, patch);
  // The starter throws instead of returning a thread, so no worker ever exists.
  dialog->setWorkerStarter([](PatchJob) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "no thread");
  });
  wxString message;
  // Only the click is wrapped, with no pumping: the failure box appears during the click handler
  // itself.
  wxTEST_DIALOG(EXPECT_TRUE(click(kPatchItButton)),
                ExpectMessageBox::anyText(dialog.get(), &message, "Error"));
  EXPECT_TRUE(message.StartsWith("The patch run could not be started:")) << message;
  // No stage began, so the status line still shows its opening text.
  expectIdleAfterRun(image, patch, "Waiting for input");
}

}  // namespace
}  // namespace quill
