#include "app/patch_info_box.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

namespace quill {
namespace {

// A message box wraps its text at about this many average characters.
constexpr int kWrapColumns = 50;
// Besides its text, a message box takes its title bar, margins and OK button: about this many
// lines of text.
constexpr int kMessageBoxChromeLines = 12;
// The scrolled form: this many average characters wide, and at most this share of the screen high.
constexpr int kScrolledTextColumns = 72;
constexpr int kScrolledTextLines = 24;
constexpr double kMostOfScreenHeight = 0.75;

wxRect screenArea(const wxWindow& window) {
  const int index = wxDisplay::GetFromWindow(&window);
  return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

}  // namespace

bool fitsInMessageBox(const wxWindow& owner, const wxString& text) {
  const int wrapWidth = kWrapColumns * owner.GetCharWidth();
  int screenLines = kMessageBoxChromeLines;
  wxStringTokenizer lines(text, "\n", wxTOKEN_RET_EMPTY_ALL);
  while (lines.HasMoreTokens()) {
    const int width = owner.GetTextExtent(lines.GetNextToken()).x;
    screenLines += std::max(1, (width + wrapWidth - 1) / wrapWidth);
  }
  return screenLines * owner.GetCharHeight() <= screenArea(owner).height;
}

PatchInfoDialog::PatchInfoDialog(wxWindow* owner, const wxString& text)
    : wxDialog(owner, wxID_ANY, kPatchInfoCaption, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  const wxRect screen = screenArea(owner != nullptr ? *owner : *this);
  const int lineHeight = GetCharHeight();
  const int textHeight =
      std::min(kScrolledTextLines * lineHeight, static_cast<int>(screen.height * kMostOfScreenHeight) - 6 * lineHeight);
  const int textWidth = std::min(kScrolledTextColumns * GetCharWidth(), screen.width * 3 / 4);

  // The dialog owns its child windows.
  auto* textView = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxSize(textWidth, textHeight),
                                  wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(textView, 1, wxEXPAND | wxALL, lineHeight / 2);
  column->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, lineHeight / 2);
  SetSizerAndFit(column);
  // It may grow, but never beyond the screen.
  SetMaxSize(screen.GetSize());
  SetEscapeId(wxID_OK);
  FindWindow(wxID_OK)->SetFocus();
  CentreOnParent();
}

void showPatchInfo(wxWindow& owner, const wxString& text) {
  if (fitsInMessageBox(owner, text)) {
    wxMessageDialog box(&owner, text, kPatchInfoCaption, wxOK | wxICON_NONE);
    box.ShowModal();
    return;
  }
  PatchInfoDialog dialog(&owner, text);
  dialog.ShowModal();
}

}  // namespace quill
