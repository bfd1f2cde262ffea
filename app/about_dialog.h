#pragma once
// The About box: the program text, the picture, the thanks, and "Ok".

#include <wx/dialog.h>

namespace quill {

class AboutDialog : public wxDialog {
 public:
  explicit AboutDialog(wxWindow* parent);
};

// The two texts, shown as written (an ampersand stays an ampersand).
extern const char* const kAboutProgramText;
extern const char* const kAboutThanksText;

}  // namespace quill
