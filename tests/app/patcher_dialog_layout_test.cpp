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

wxString shownText(const wxWindow* control) {
  if (const auto* field = wxDynamicCast(control, wxTextCtrl)) return field->GetValue();
  return wxControl::RemoveMnemonics(control->GetLabel());
}

// Creation order, which is the tab order.
const std::vector<ControlRow> kControls{
    {kPatchItButton, "button", "Patch it!"},
    // Hidden until a run starts, then in the place of "Patch it!".
    {kCancelButton, "button", "Cancel"},
    {wxID_ANY, "group", "Iso"},
    {kImagePathField, "edit", ""},
    {kBrowseImageButton, "button", "Browse..."},
    {wxID_ANY, "group", "Patch file"},
    {kPatchPathField, "edit", ""},
    {kBrowsePatchButton, "button", "Browse..."},
    {kKeepOriginalBox, "checkbox", "Keep the unpatched image"},
    {kProgressBar, "progress", ""},
    {kStatusLine, "static", "Waiting for input"},
    {kAboutButton, "button", "About..."},
    {kPatchInfoButton, "button", "Patch info..."},
};

TEST_F(PatcherDialogLayout, ControlsInTabOrderWithTheirTexts) {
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
    EXPECT_EQ(shownText(control), row.text);
  }
}

// The window with this group label, or the control with this number.
const wxWindow* findControl(const wxWindow& dialog, int id, const char* groupLabel = nullptr) {
  for (const wxWindow* child : dialog.GetChildren()) {
    if (groupLabel ? wxDynamicCast(child, wxStaticBox) && child->GetLabel() == groupLabel : child->GetId() == id) {
      return child;
    }
  }
  return nullptr;
}

// The sizes each kind of control is given, in dialog units (they follow the font), and the
// dialog's width: the controls fill it with a margin of 7 units on the left and the right, and
// its height leaves the same margin under the bottom row of buttons. (A margin is the difference
// of two sizes each rounded to pixels on its own: it may differ from 7 units by one pixel.)
TEST_F(PatcherDialogLayout, ControlsHaveTheirSizesAndTheDialogItsMargins) {
  const struct {
    int id;
    const char* groupLabel;
    wxSize dialogUnits;
  } sizes[] = {
      {kPatchItButton, nullptr, {50, 14}},   {kCancelButton, nullptr, {50, 14}},
      {kBrowseImageButton, nullptr, {50, 14}}, {kBrowsePatchButton, nullptr, {50, 14}},
      {kAboutButton, nullptr, {50, 14}},     {kPatchInfoButton, nullptr, {59, 14}},
      {kImagePathField, nullptr, {152, 14}}, {kPatchPathField, nullptr, {152, 14}},
      {wxID_ANY, "Iso", {224, 32}},          {wxID_ANY, "Patch file", {224, 32}},
      {kProgressBar, nullptr, {224, 14}},    {kStatusLine, nullptr, {224, 8}},
  };
  const auto pixels = [this](wxSize units) { return dialog->ConvertDialogToPixels(units); };
  const wxSize margin = pixels(wxSize(7, 7));
  const wxSize client = dialog->GetClientSize();
  EXPECT_EQ(client.x, pixels(wxSize(238, 0)).x);
  for (const auto& expected : sizes) {
    const wxWindow* control = findControl(*dialog, expected.id, expected.groupLabel);
    ASSERT_NE(control, nullptr) << expected.id;
    SCOPED_TRACE(shownText(control).utf8_string());
    EXPECT_EQ(control->GetSize(), pixels(expected.dialogUnits));
    // Those as wide as the dialog's inside keep its margins.
    if (expected.dialogUnits.x == 224) {
      EXPECT_EQ(control->GetPosition().x, margin.x);
      EXPECT_NEAR(client.x - control->GetRect().GetRight() - 1, margin.x, 1);
    }
  }
  // The bottom row: "About..." and "Patch info..." on the left, "Patch it!" (and "Cancel" in its
  // place) at the right margin, all level, with the margin under them.
  const wxRect patchIt = dialog->FindWindow(kPatchItButton)->GetRect();
  EXPECT_EQ(dialog->FindWindow(kCancelButton)->GetRect(), patchIt);
  EXPECT_NEAR(client.x - patchIt.GetRight() - 1, margin.x, 1);
  EXPECT_NEAR(client.y - patchIt.GetBottom() - 1, margin.y, 1);
  for (int id : {kAboutButton, kPatchInfoButton}) EXPECT_EQ(dialog->FindWindow(id)->GetPosition().y, patchIt.y) << id;
  EXPECT_EQ(dialog->FindWindow(kAboutButton)->GetPosition().x, margin.x);
  // The patch row sits one unit to the right of the image row.
  const int oneUnit = pixels(wxSize(1, 0)).x;
  EXPECT_EQ(dialog->FindWindow(kPatchPathField)->GetPosition().x,
            dialog->FindWindow(kImagePathField)->GetPosition().x + oneUnit);
  EXPECT_EQ(dialog->FindWindow(kBrowsePatchButton)->GetPosition().x,
            dialog->FindWindow(kBrowseImageButton)->GetPosition().x + oneUnit);
}

// The width the toolkit asks for each labelled control fits in the width it is given: no label is
// cut off. (A path field's width is its own, whatever its text. GTK also asks for more height than
// the units give, for its padding: the test below checks that the text's height fits.)
TEST_F(PatcherDialogLayout, EachLabelledControlsBestWidthFits) {
  for (const wxWindow* child : dialog->GetChildren()) {
    if (wxDynamicCast(child, wxStaticBox) || wxDynamicCast(child, wxGauge) || wxDynamicCast(child, wxTextCtrl)) continue;
    SCOPED_TRACE(shownText(child).utf8_string());
    EXPECT_LE(child->GetBestSize().x, child->GetSize().x);
  }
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
