#pragma once
// A shown main dialog with helpers that act as a user would: type into a field, click a button.

#include <gtest/gtest.h>

#include <memory>

#include <wx/textctrl.h>

#include "app/patcher_dialog.h"
#include "gui_test_support.h"
#include "support/temp_dir.h"

namespace quill::test {

class PatcherDialogFixture : public ::testing::Test {
 protected:
  PatcherDialogFixture() : dialog(std::make_unique<PatcherDialog>()) {
    dialog->Show();
    pumpEvents();
  }
  ~PatcherDialogFixture() override {
    // A run must have left the dialog before it goes.
    pumpEventsUntil([this] { return !dialog->isBusy(); });
    dialog->Hide();
  }

  wxTextCtrl& field(int id) { return dynamic_cast<wxTextCtrl&>(*dialog->FindWindow(id)); }
  void type(int id, const wxString& text) { field(id).SetValue(text); }
  void typePaths(const std::filesystem::path& image, const std::filesystem::path& patch) {
    type(kImagePathField, wxString(image.c_str()));
    type(kPatchPathField, wxString(patch.c_str()));
  }

  // Clicks the button as a user could: not at all when it is disabled. Tells whether it clicked.
  bool click(int id) {
    wxWindow* button = dialog->FindWindow(id);
    if (button == nullptr || !button->IsEnabled()) return false;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
    return true;
  }

  TempDir temp;
  std::unique_ptr<PatcherDialog> dialog;
};

}  // namespace quill::test
