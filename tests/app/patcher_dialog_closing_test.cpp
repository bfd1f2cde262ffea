// Closing the dialog: the close box, Alt+F4 (a close request too), Esc and Enter in a path field
// end it while idle, and do nothing while a run holds it.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <wx/app.h>

#include "patcher_dialog_test_fixture.h"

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

}  // namespace
}  // namespace quill
