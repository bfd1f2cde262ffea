#pragma once
// The application: shows the main dialog modally and ends when it closes.

#include <wx/app.h>
#include <wx/string.h>

namespace quill {

class PatcherApp : public wxApp {
 public:
  bool OnInit() override;
  int OnRun() override;
};

// The title of a message box given no caption: the executable's file name without its
// extension, as it is written ("patcher", where the toolkit's display name would say "Patcher").
wxString applicationTitle(const wxString& executablePath);

}  // namespace quill
