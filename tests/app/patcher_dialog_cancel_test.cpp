// Stopping a run from the dialog: "Cancel" in place of "Patch it!", Esc and the close box ask the
// run to stop, Enter does not; and what a completed run that kept the original says of it.

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/uiaction.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "patcher_dialog_test_fixture.h"
#include "platform/fault_injection.h"
#include "support/huffman_encoder.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/synthetic_image.h"

namespace quill {
namespace {

using test::controlStates;
using test::ExpectMessageBox;

void pressKey(PatcherDialog& dialog, int keyCode) {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = keyCode;
  key.SetEventObject(&dialog);
  dialog.ProcessWindowEvent(key);
}

// Holds the run at its first write into a target file until the test lets it go, so that what the
// test does meanwhile happens during the run, at a known point. `faults` fails other operations.
class RunHeldAtFirstWrite {
 public:
  explicit RunHeldAtFirstWrite(std::function<bool(const std::filesystem::path&)> isTarget,
                               platform::FaultHook faults = {})
      : hook_([this, isTarget = std::move(isTarget), faults = std::move(faults)](
                  platform::FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
          if (faults) {
            if (auto fault = faults(operation, path)) return fault;
          }
          if (operation != platform::FileOperation::Write || !isTarget(path)) return std::nullopt;
          std::unique_lock lock(mutex_);
          if (!reached_) {
            reached_ = true;
            released_.wait(lock, [this] { return released; });
          }
          return std::nullopt;
        }) {}
  ~RunHeldAtFirstWrite() { release(); }

  bool reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool reached_ = false;
  bool released = false;
  platform::ScopedFaultHook hook_;
};

class PatcherDialogCancel : public test::PatcherDialogFixture {
 protected:
  std::filesystem::path writePatch(const char* name) {
    const std::vector<std::uint8_t> readme(300, 'r');
    const auto path = temp.file(name);
    test::PatchFileBuilder::withOneChange().readme(300, test::encodeBlock(readme)).writeTo(path);
    return path;
  }
  // Any file beside the image but the image itself: the replace run's working copy.
  std::function<bool(const std::filesystem::path&)> workingCopyOf(const std::filesystem::path& image) {
    return [image](const std::filesystem::path& path) {
      return path.parent_path() == image.parent_path() && path.filename().string().starts_with(".");
    };
  }
};

TEST_F(PatcherDialogCancel, CancelEscAndTheCloseBoxStopAReplaceRunWithTheImageUnchanged) {
  const struct {
    const char* name;
    std::function<void()> request;
    bool closes;
  } ways[] = {
      {"Cancel", [this] { EXPECT_TRUE(click(kCancelButton)); }, false},
      {"Esc", [this] { pressKey(*dialog, WXK_ESCAPE); }, false},
      {"close box", [this] { EXPECT_FALSE(dialog->Close()) << "not at once"; }, true},
  };
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("image.bin"));
  const test::FileDigest before = test::digestFile(image.path);
  const auto patch = writePatch("tarnveil.qpf");
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    dialog->Show();
    typePaths(image.path, patch);
    RunHeldAtFirstWrite held(workingCopyOf(image.path));
    ASSERT_TRUE(click(kPatchItButton));
    test::ControlStates running = controlStates(*dialog);
    EXPECT_EQ(running.enabled, test::runningEnabling());
    EXPECT_EQ(running.shown, (std::map<int, bool>{{kPatchItButton, false}, {kCancelButton, true}}))
        << "Cancel takes the place of Patch it!";
    EXPECT_EQ(dialog->FindWindow(kCancelButton)->GetRect(), dialog->FindWindow(kPatchItButton)->GetRect());
    test::pumpEventsUntil([&] { return held.reached(); });

    way.request();
    EXPECT_FALSE(dialog->FindWindow(kCancelButton)->IsThisEnabled()) << "asked once";
    EXPECT_TRUE(dialog->isBusy()) << "the run stops in its own time";
    bool busyDuringMessage = false;
    bool shownDuringMessage = false;
    wxTEST_DIALOG(held.release(); test::pumpEventsUntil([this] { return !dialog->isBusy(); }),
                  ExpectMessageBox(dialog.get(), "Cancelled. The image is unchanged.", "Error", [&] {
                    busyDuringMessage = dialog->isBusy();
                    shownDuringMessage = dialog->IsShown();
                  }));
    EXPECT_TRUE(busyDuringMessage) << "the run holds the dialog until its message is dismissed";
    EXPECT_TRUE(shownDuringMessage);
    EXPECT_EQ(test::digestFile(image.path), before) << "unchanged, byte for byte";
    EXPECT_EQ(dialog->IsShown(), !way.closes) << "the close box closes once the run has stopped";
    const test::ControlStates after = controlStates(*dialog);
    EXPECT_EQ(after.enabled, test::idleEnabling());
    EXPECT_EQ(after.shown, (std::map<int, bool>{{kPatchItButton, true}, {kCancelButton, false}}));
  }
}

TEST_F(PatcherDialogCancel, EnterDuringARunDoesNotCancelIt) {
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("image.bin"));
  const auto patch = writePatch("tarnveil.qpf");
  typePaths(image.path, patch);
  RunHeldAtFirstWrite held(workingCopyOf(image.path));
  ASSERT_TRUE(click(kPatchItButton));
  test::pumpEventsUntil([&] { return held.reached(); });

  // Enter on the dialog, in a path field, and as the user presses it, whatever has the focus.
  pressKey(*dialog, WXK_RETURN);
  pressKey(*dialog, WXK_NUMPAD_ENTER);
  wxCommandEvent enter(wxEVT_TEXT_ENTER, kImagePathField);
  enter.SetEventObject(dialog->FindWindow(kImagePathField));
  dialog->FindWindow(kImagePathField)->ProcessWindowEvent(enter);
  dialog->Raise();
  dialog->FindWindow(kCancelButton)->SetFocus();
  test::pumpEvents();
  wxUIActionSimulator().Char(WXK_RETURN);
  test::pumpEvents();
  EXPECT_TRUE(dialog->FindWindow(kCancelButton)->IsThisEnabled()) << "no cancel was asked for";
  EXPECT_TRUE(dialog->IsShown());

  wxTEST_DIALOG(held.release(); test::pumpEventsUntil([this] { return !dialog->isBusy(); }),
                ExpectMessageBox(dialog.get(), "Operation complete.", "patcher"));
}

TEST_F(PatcherDialogCancel, ACompletedRunThatKeptTheOriginalNamesIt) {
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("Tarnveil (Track 1).bin"));
  const test::FileDigest before = test::digestFile(image.path);
  const auto patch = writePatch("tarnveil.qpf");
  const std::string sheet = "REM by a ripper\r\nFILE \"Tarnveil (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"
                            "    INDEX 01 00:00:00\r\n";
  test::writeFileBytes(temp.file("Tarnveil.cue"), std::vector<std::uint8_t>(sheet.begin(), sheet.end()));
  dynamic_cast<wxCheckBox&>(*dialog->FindWindow(kKeepOriginalBox)).SetValue(true);

  // Given the image itself: the second line names the kept image.
  const auto kept = temp.file("Tarnveil (Track 1).orig.bin");
  typePaths(image.path, patch);
  ASSERT_TRUE(click(kPatchItButton));
  wxTEST_DIALOG(test::pumpEventsUntil([this] { return !dialog->isBusy(); }),
                ExpectMessageBox(dialog.get(),
                                 "Operation complete.\nThe unpatched image is kept as '" + kept.string() + "'.",
                                 "patcher"));
  EXPECT_EQ(test::digestFile(kept), before);
  EXPECT_FALSE(std::filesystem::exists(temp.file("Tarnveil.orig.cue"))) << "no sheet was given";

  // Given through its sheet: the kept image gets a sheet of its own, named in the message.
  std::filesystem::rename(kept, image.path);
  type(kImagePathField, wxString(temp.file("Tarnveil.cue").c_str()));
  ASSERT_TRUE(click(kPatchItButton));
  const auto keptSheet = temp.file("Tarnveil.orig.cue");
  wxTEST_DIALOG(test::pumpEventsUntil([this] { return !dialog->isBusy(); }),
                ExpectMessageBox(dialog.get(),
                                 "Operation complete.\nThe unpatched image is kept as '" + kept.string() +
                                     "', with its cue sheet '" + keptSheet.string() + "'.",
                                 "patcher"));
  EXPECT_EQ(test::digestFile(kept), before);
  const std::string expectedSheet = "REM by a ripper\r\nFILE \"Tarnveil (Track 1).orig.bin\" BINARY\r\n"
                                    "  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
  EXPECT_EQ(test::readFileBytes(keptSheet), std::vector<std::uint8_t>(expectedSheet.begin(), expectedSheet.end()));
  EXPECT_EQ(test::readFileBytes(temp.file("Tarnveil.cue")), std::vector<std::uint8_t>(sheet.begin(), sheet.end()))
      << "the sheet itself is left as it was";
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// A Yes/No question owned by the dialog whose text starts with `start`, answered with `answer`.
class ExpectQuestion : public wxExpectModalBase<wxMessageDialog, ExpectQuestion> {
 public:
  ExpectQuestion(wxWindow* owner, wxString start, int answer)
      : owner_(owner), start_(std::move(start)), answer_(answer) {}

 protected:
  int OnInvoked(wxMessageDialog* box) const override {
    EXPECT_EQ(box->GetParent(), owner_);
    EXPECT_TRUE(box->GetMessage().StartsWith(start_)) << box->GetMessage();
    EXPECT_TRUE(box->GetMessageDialogStyle() & wxYES_NO);
    EXPECT_TRUE(box->GetMessageDialogStyle() & wxNO_DEFAULT) << "stopping is not the default";
    return answer_;
  }
  wxString GetDefaultDescription() const override { return "the question \"" + start_ + "...\""; }

 private:
  wxWindow* owner_;
  wxString start_;
  int answer_;
};

// An in-place run (chosen because the disk has no room for a working copy) that has begun to
// write the image asks before it stops: No lets it finish, Yes stops it, partly patched.
TEST_F(PatcherDialogCancel, PastItsFirstWriteAnInPlaceRunAsksBeforeItStops) {
  const auto patch = writePatch("tarnveil.qpf");
  const char* const question = "The image itself is being written. If you stop now, it is left partly patched";
  const struct {
    const char* name;
    int answer;
    const char* message;
  } answers[] = {
      {"No: the run goes on", wxID_NO, "Operation complete."},
      {"Yes: the run stops", wxID_YES, "Cancelled.\n\nThe image is now partly patched. Patch it again"},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    const test::SyntheticImage image = test::writeSyntheticImage(temp.file(std::string(answer.name).substr(0, 3) + ".bin"));
    typePaths(image.path, patch);
    {
      // The disk has no room for a working copy (the first measurement), but has for the image's
      // growth; the run offers to patch in place.
      int measured = 0;
      RunHeldAtFirstWrite held([&](const std::filesystem::path& path) { return path == image.path; },
                               [&](platform::FileOperation operation, const std::filesystem::path&) {
                                 return operation == platform::FileOperation::FreeSpace && ++measured == 1
                                            ? std::optional(ENOSPC)
                                            : std::nullopt;
                               });
      wxTEST_DIALOG(ASSERT_TRUE(click(kPatchItButton)); test::pumpEventsUntil([&] { return held.reached(); }),
                    wxExpectModal<wxMessageDialog>(wxID_YES).Describe("the offer to patch in place"));
      wxTEST_DIALOG(EXPECT_TRUE(click(kCancelButton)), ExpectQuestion(dialog.get(), question, answer.answer));
      EXPECT_EQ(dialog->FindWindow(kCancelButton)->IsThisEnabled(), answer.answer == wxID_NO);
      wxString shown;
      wxTEST_DIALOG(held.release(); test::pumpEventsUntil([this] { return !dialog->isBusy(); }),
                    ExpectMessageBox::anyText(dialog.get(), &shown, answer.answer == wxID_NO ? "patcher" : "Error"));
      EXPECT_TRUE(shown.StartsWith(answer.message)) << shown;
    }
  }
}

// "Keep the unpatched image" ticked, and no room for a working copy: the offer to patch in place
// says that the unpatched image cannot be kept then, and a run accepted in place keeps none (it
// never names one it did not keep).
class ExpectOffer : public wxExpectModalBase<wxMessageDialog, ExpectOffer> {
 public:
  ExpectOffer(wxString* seenText, int answer) : seenText_(seenText), answer_(answer) {}

 protected:
  int OnInvoked(wxMessageDialog* box) const override {
    EXPECT_TRUE(box->GetMessageDialogStyle() & wxYES_NO);
    *seenText_ = box->GetMessage();
    return answer_;
  }
  wxString GetDefaultDescription() const override { return "the offer to patch in place"; }

 private:
  wxString* seenText_;
  int answer_;
};

TEST_F(PatcherDialogCancel, TheOfferToPatchInPlaceSaysTheTickedKeepCannotHold) {
  const test::SyntheticImage image = test::writeSyntheticImage(temp.file("keep.bin"));
  const test::FileDigest before = test::digestFile(image.path);
  const auto patch = writePatch("tarnveil.qpf");
  dynamic_cast<wxCheckBox&>(*dialog->FindWindow(kKeepOriginalBox)).SetValue(true);
  typePaths(image.path, patch);
  int measured = 0;
  const platform::ScopedFaultHook noRoomForACopy(
      [&](platform::FileOperation operation, const std::filesystem::path&) -> std::optional<int> {
        return operation == platform::FileOperation::FreeSpace && ++measured == 1 ? std::optional(ENOSPC)
                                                                                    : std::nullopt;
      });
  wxString offer;
  ASSERT_TRUE(click(kPatchItButton));
  wxTEST_DIALOG(test::pumpEventsUntil([this] { return !dialog->isBusy(); }), ExpectOffer(&offer, wxID_YES),
                ExpectMessageBox(dialog.get(), "Operation complete.", "patcher"));
  EXPECT_NE(offer.Find("Patch the image in place instead?"), wxNOT_FOUND) << offer;
  EXPECT_NE(offer.Find("The unpatched image cannot be kept then: in place, the image itself becomes the patched one."),
            wxNOT_FOUND)
      << offer;
  EXPECT_FALSE(std::filesystem::exists(temp.file("keep.orig.bin")));
  EXPECT_NE(test::digestFile(image.path), before);
}

}  // namespace
}  // namespace quill
