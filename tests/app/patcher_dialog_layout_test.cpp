// The main dialog as it opens: its controls, their order and texts, their places, and its state.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/gauge.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/patcher_app.h"
#include "app/patcher_dialog.h"
#include "app/resources.h"
#include "gui_test_support.h"

namespace quill {
namespace {

using test::controlStates;
using test::idleEnabling;
using test::pumpEvents;

class PatcherDialogLayout : public ::testing::Test {
 protected:
  PatcherDialogLayout() : dialog(std::make_unique<PatcherDialog>()) {
    dialog->Show();
    pumpEvents();
  }

  std::unique_ptr<PatcherDialog> dialog;
};

struct ControlRow {
  int id;  // wxID_ANY for the group boxes
  std::string kind;
  std::string text;
  wxRect dialogUnits;
};

wxString kindOf(const wxWindow* control) {
  if (wxDynamicCast(control, wxCheckBox)) return "checkbox";
  if (wxDynamicCast(control, wxButton)) return "button";
  if (wxDynamicCast(control, wxStaticBox)) return "group";
  if (wxDynamicCast(control, wxTextCtrl)) return "edit";
  if (wxDynamicCast(control, wxGauge)) return "progress";
  if (wxDynamicCast(control, wxStaticText)) return "static";
  return control->GetClassInfo()->GetClassName();
}

// Creation order, which is the tab order.
const std::vector<ControlRow> kControls{
    {kPatchItButton, "button", "Patch it!", {181, 125, 50, 14}},
    // Hidden until a run starts, then in the place of "Patch it!".
    {kCancelButton, "button", "Cancel", {181, 125, 50, 14}},
    {wxID_ANY, "group", "Iso", {7, 7, 224, 32}},
    {kImagePathField, "edit", "", {12, 18, 152, 14}},
    {kBrowseImageButton, "button", "Browse...", {172, 18, 50, 14}},
    {wxID_ANY, "group", "Patch file", {7, 45, 224, 32}},
    {kPatchPathField, "edit", "", {13, 55, 152, 14}},
    {kBrowsePatchButton, "button", "Browse...", {173, 55, 50, 14}},
    {kKeepOriginalBox, "checkbox", "Keep the unpatched image", {13, 81, 150, 10}},
    {kProgressBar, "progress", "", {7, 106, 224, 14}},
    {kStatusLine, "static", "Waiting for input", {7, 96, 224, 8}},
    {kAboutButton, "button", "About...", {7, 125, 50, 14}},
    {kPatchInfoButton, "button", "Patch info...", {62, 125, 59, 14}},
};

TEST_F(PatcherDialogLayout, ControlsInTabOrderWithTheirTextsAndPlaces) {
  const wxWindowList& children = dialog->GetChildren();
  ASSERT_EQ(children.size(), kControls.size());
  std::size_t index = 0;
  for (const wxWindow* control : children) {
    const ControlRow& row = kControls[index++];
    SCOPED_TRACE(row.text + " #" + std::to_string(index));
    if (row.id != wxID_ANY) {
      EXPECT_EQ(control->GetId(), row.id);
    }
    EXPECT_EQ(kindOf(control), row.kind);
    const wxString text = row.kind == "edit" ? dynamic_cast<const wxTextCtrl*>(control)->GetValue()
                                             : wxControl::RemoveMnemonics(control->GetLabel());
    EXPECT_EQ(text, row.text);
    const wxRect expected(dialog->ConvertDialogToPixels(row.dialogUnits.GetPosition()),
                          dialog->ConvertDialogToPixels(row.dialogUnits.GetSize()));
    EXPECT_EQ(control->GetRect(), expected);
  }
  EXPECT_EQ(dialog->GetClientSize(), dialog->ConvertDialogToPixels(wxSize(238, 146)));
}

TEST_F(PatcherDialogLayout, NothingOverlapsOrIsCutOff) {
  const wxRect client(dialog->GetClientSize());
  std::vector<const wxWindow*> controls;
  std::vector<const wxWindow*> groups;
  for (const wxWindow* child : dialog->GetChildren()) {
    SCOPED_TRACE(child->GetLabel().utf8_string());
    EXPECT_TRUE(client.Contains(child->GetRect())) << "inside the dialog";
    (wxDynamicCast(child, wxStaticBox) ? groups : controls).push_back(child);
    // The text of each control fits inside it with room for the control's frame. (GTK's
    // preferred button height adds generous padding; the units' 14 give less, and the text
    // still shows whole.)
    if (wxDynamicCast(child, wxButton) || wxDynamicCast(child, wxStaticText) ||
        wxDynamicCast(child, wxTextCtrl)) {
      const bool framed = !wxDynamicCast(child, wxStaticText);
      const wxSize text = child->GetTextExtent(
          wxDynamicCast(child, wxTextCtrl) ? wxString("/home/Wg") : child->GetLabel());
      const wxSize frame = framed ? wxSize(16, 8) : wxSize(0, 0);
      EXPECT_LE(text.y + frame.y, child->GetSize().y);
      if (!wxDynamicCast(child, wxTextCtrl)) {
        EXPECT_LE(text.x + frame.x, child->GetSize().x);
      }
    }
  }
  for (std::size_t a = 0; a < controls.size(); ++a) {
    for (std::size_t b = a + 1; b < controls.size(); ++b) {
      // "Patch it!" and "Cancel" share one place, one shown at a time.
      if (!controls[a]->IsShown() || !controls[b]->IsShown()) continue;
      EXPECT_FALSE(controls[a]->GetRect().Intersects(controls[b]->GetRect()))
          << controls[a]->GetId() << " overlaps " << controls[b]->GetId();
    }
  }
  ASSERT_EQ(groups.size(), 2u);
  for (int id : {kImagePathField, kBrowseImageButton}) {
    EXPECT_TRUE(groups[0]->GetRect().Contains(dialog->FindWindow(id)->GetRect())) << id;
  }
  for (int id : {kPatchPathField, kBrowsePatchButton}) {
    EXPECT_TRUE(groups[1]->GetRect().Contains(dialog->FindWindow(id)->GetRect())) << id;
  }
  EXPECT_FALSE(groups[0]->GetRect().Intersects(groups[1]->GetRect()));
}

TEST_F(PatcherDialogLayout, OpensIdle) {
  EXPECT_EQ(dialog->GetTitle(), "Quillmere");
  EXPECT_FALSE(dialog->isBusy());
  const test::ControlStates states = controlStates(*dialog);
  EXPECT_EQ(states.enabled, idleEnabling()) << "status line and progress bar start disabled";
  EXPECT_EQ(states.statusText, "Waiting for input");
  EXPECT_EQ(states.imagePath, "");
  EXPECT_EQ(states.patchPath, "");
  EXPECT_EQ(states.progressValue, 0);
}

TEST_F(PatcherDialogLayout, IsAFixedDialogWithoutDefaultButton) {
  EXPECT_FALSE(dialog->HasFlag(wxRESIZE_BORDER));
  EXPECT_FALSE(dialog->HasFlag(wxMAXIMIZE_BOX));
  EXPECT_TRUE(dialog->HasFlag(wxMINIMIZE_BOX));
  EXPECT_TRUE(dialog->HasFlag(wxCLOSE_BOX));
  EXPECT_EQ(dialog->GetDefaultItem(), nullptr);
  EXPECT_EQ(dialog->GetParent(), nullptr);
  for (int id : {wxID_OK, wxID_CANCEL}) EXPECT_EQ(dialog->FindWindow(id), nullptr) << id;
}

TEST_F(PatcherDialogLayout, FocusStartsOnPatchIt) {
  const wxWindow* focus = wxWindow::FindFocus();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->GetId(), kPatchItButton);
  // It is also the first stop of the tab order.
  for (const wxWindow* child : dialog->GetChildren()) {
    if (!child->CanAcceptFocus()) continue;
    EXPECT_EQ(child->GetId(), kPatchItButton);
    break;
  }
}

TEST_F(PatcherDialogLayout, CarriesTheWindowIcons) {
  const wxIconBundle& icons = dialog->GetIcons();
  ASSERT_EQ(icons.GetIconCount(), 2u);
  EXPECT_EQ(icons.GetIconByIndex(0).GetSize(), wxSize(16, 16));
  EXPECT_EQ(icons.GetIconByIndex(1).GetSize(), wxSize(32, 32));
}

TEST(Resources, PicturesHaveTheirSizes) {
  const wxBitmap picture = aboutPicture();
  ASSERT_TRUE(picture.IsOk());
  EXPECT_EQ(picture.GetSize(), wxSize(130, 180));
  const wxIconBundle icons = windowIcons();
  EXPECT_TRUE(icons.GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NONE).IsOk());
  EXPECT_TRUE(icons.GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NONE).IsOk());
}

TEST(ApplicationTitle, IsTheExecutableNameWithoutExtensionAsWritten) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/patcher", "patcher"},
      {"/opt/quillmere/patcher.exe", "patcher"},
      {"/home/player/bin/Patcher", "Patcher"},
      {"patcher", "patcher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(applicationTitle(c.path), c.title);
  }
}

}  // namespace
}  // namespace quill
