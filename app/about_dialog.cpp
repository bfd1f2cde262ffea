#include "app/about_dialog.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/resources.h"

namespace quill {

const char* const kAboutProgramText =
    "Quillmere " QUILL_SHORT_VERSION "\n"
    "\n"
    "Tarnveil translation patcher\n"
    "  Made by the Quillmere team\n"
    "  Program by the Quillmere team, 2026";

// Each line names what it thanks for as it is here: the patches are packed with Huffman's coding,
// app/resources/draw_images.py draws the picture, players' reports of faults are the support we
// get, and the dialog and the patch format are those of the first patcher for this translation.
const char* const kAboutThanksText =
    "Thanks to:\n"
    "- D. A. Huffman, for his coding\n"
    "- draw_images.py, for the picture\n"
    "- everyone who reports a fault\n"
    "- the first patcher, our model";

AboutDialog::AboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "About Quillmere", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  const auto size = [this](int width, int height) {
    return ConvertDialogToPixels(wxSize(width, height));
  };

  // The dialog owns its child windows.
  auto* programText = new wxStaticText(this, wxID_ANY, wxEmptyString, at(102, 7), size(140, 41),
                                       wxST_NO_AUTORESIZE);
  programText->SetLabelText(kAboutProgramText);

  // The picture at its own size, centred in a sunken frame (a static edge draws nothing on GTK).
  auto* frame = new wxPanel(this, wxID_ANY, at(7, 7), size(87, 111), wxBORDER_SUNKEN);
  const wxBitmap picture = aboutPicture();
  const wxSize inside = frame->GetClientSize();
  new wxStaticBitmap(frame, wxID_ANY, picture,
                     wxPoint((inside.x - picture.GetWidth()) / 2, (inside.y - picture.GetHeight()) / 2),
                     picture.GetSize());

  new wxButton(this, wxID_OK, "Ok", at(192, 7), size(50, 14));

  auto* thanksText = new wxStaticText(this, wxID_ANY, wxEmptyString, at(102, 55), size(140, 64),
                                      wxST_NO_AUTORESIZE | wxALIGN_LEFT);
  thanksText->SetLabelText(kAboutThanksText);

  SetClientSize(size(249, 126));
  CentreOnParent();
}

}  // namespace quill
