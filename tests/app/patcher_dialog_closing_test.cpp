// Closing the dialog: the close box, Alt+F4 (a close request too), Esc and Enter in a path field
// end it while idle, and do nothing while a run holds it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <wx/app.h>
#include <wx/textctrl.h>

#include "patcher_dialog_test_fixture.h"
#include "support/image_inspection.h"
#include "support/patch_file_builder.h"
#include "support/scoped_tmpdir.h"
#include "support/synthetic_image.h"

namespace quill {
namespace {

using test::PatcherDialogFixture;

struct CloseWay {
  const char* name;
  std::function<void(PatcherDialog&)> request;
  int returnCode;  // what the dialog ends with when idle
};

void pressEscape(PatcherDialog& dialog) {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = WXK_ESCAPE;
  key.SetEventObject(&dialog);
  dialog.ProcessWindowEvent(key);
}

void pressEnterIn(PatcherDialog& dialog, int fieldId) {
  wxCommandEvent enter(wxEVT_TEXT_ENTER, fieldId);
  enter.SetEventObject(dialog.FindWindow(fieldId));
  dialog.FindWindow(fieldId)->ProcessWindowEvent(enter);
}

const CloseWay kCloseWays[] = {
    {"close box or Alt+F4", [](PatcherDialog& dialog) { dialog.Close(); }, wxID_CANCEL},
    {"Esc", pressEscape, wxID_CANCEL},
    {"Enter in the image field", [](PatcherDialog& d) { pressEnterIn(d, kImagePathField); }, wxID_OK},
    {"Enter in the patch field", [](PatcherDialog& d) { pressEnterIn(d, kPatchPathField); }, wxID_OK},
};

TEST(PatcherDialogClosing, EachWayEndsTheModalDialogWhenIdle) {
  for (const CloseWay& way : kCloseWays) {
    SCOPED_TRACE(way.name);
    PatcherDialog dialog;
    // The request arrives once the modal loop runs, as a user's would.
    dialog.CallAfter([&] { way.request(dialog); });
    EXPECT_EQ(dialog.ShowModal(), way.returnCode);
  }
}

using PatcherDialogClosingWhileBusy = PatcherDialogFixture;

TEST_F(PatcherDialogClosingWhileBusy, EveryWayIsRefused) {
  dialog->setBusy(true);
  for (const CloseWay& way : kCloseWays) {
    SCOPED_TRACE(way.name);
    way.request(*dialog);
    test::pumpEvents();
    EXPECT_TRUE(dialog->IsShown());
  }
  EXPECT_FALSE(dialog->Close()) << "the close request is vetoed";
  dialog->setBusy(false);
  EXPECT_TRUE(dialog->Close());
  EXPECT_FALSE(dialog->IsShown());
}

TEST(PatcherDialogClosing, ModalDialogRefusesWhileBusyThenEnds) {
  PatcherDialog dialog;
  bool stillOpen = false;
  dialog.CallAfter([&] {
    dialog.setBusy(true);
    for (const CloseWay& way : kCloseWays) way.request(dialog);
    dialog.CallAfter([&] {
      stillOpen = dialog.IsModal();
      dialog.setBusy(false);
      dialog.Close();
    });
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
  EXPECT_TRUE(stillOpen);
}

// The dialog goes while a run's worker waits for it to show the run's first status (its loop
// ended first, and nobody handles its events): the worker stops waiting, the run is asked to stop
// and stops in good order, the image unchanged, and what it had handed over is never carried out
// on the dialog that has gone.
TEST(PatcherDialogGoing, UnderAWaitingRunEndsTheRunAndLeavesTheImage) {
  test::TempDir temp;
  test::ScopedTmpdir tmpdir(temp.file("tmp"));
  const std::filesystem::path image = temp.file("image.bin");
  const std::filesystem::path patch = temp.file("patch.qpf");
  test::writeSyntheticImage(image);
  test::PatchFileBuilder::withOneChange().writeTo(patch);
  const test::FileDigest before = test::digestFile(image);
  auto dialog = std::make_unique<PatcherDialog>();
  dialog->Show();
  test::pumpEvents();
  dynamic_cast<wxTextCtrl&>(*dialog->FindWindow(kImagePathField)).SetValue(wxString(image.c_str()));
  dynamic_cast<wxTextCtrl&>(*dialog->FindWindow(kPatchPathField)).SetValue(wxString(patch.c_str()));
  wxCommandEvent click(wxEVT_BUTTON, kPatchItButton);
  click.SetEventObject(dialog->FindWindow(kPatchItButton));
  dialog->FindWindow(kPatchItButton)->ProcessWindowEvent(click);
  ASSERT_TRUE(dialog->isBusy()) << "the run was not handed over";
  // No event is handled from here on until the dialog has gone.
  dialog->Hide();
  dialog.reset();
  // The worker's hand-overs went with the dialog's pending events: none runs now.
  test::pumpEvents();
  EXPECT_EQ(test::digestFile(image), before);
  EXPECT_TRUE(std::filesystem::is_empty(temp.file("tmp")));
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"image.bin", "patch.qpf", "tmp"})) << "no working copy is left";
}

}  // namespace
}  // namespace quill
