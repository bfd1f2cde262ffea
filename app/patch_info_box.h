#pragma once
// "Patch info..."'s answer: a message box while the text fits the screen; a longer changelog is
// shown in a scrolled, read-only text in a dialog of bounded size, with the same caption and OK.

#include <wx/dialog.h>
#include <wx/string.h>

namespace quill {

inline constexpr const char* kPatchInfoCaption = "Patch information";

// The scrolled form, for texts taller than a message box can show.
class PatchInfoDialog : public wxDialog {
 public:
  PatchInfoDialog(wxWindow* owner, const wxString& text);
};

// Whether a message box with this text, shown over `owner`, fits on owner's screen.
bool fitsInMessageBox(const wxWindow& owner, const wxString& text);

// Shows the text modally, owned by `owner`, in whichever form fits.
void showPatchInfo(wxWindow& owner, const wxString& text);

}  // namespace quill
