#include "app/patcher_app.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "app/patcher_dialog.h"

namespace quill {

wxString applicationTitle(const wxString& executablePath) {
  return wxFileName(executablePath).GetName();
}

bool PatcherApp::OnInit() {
  // No command line: arguments are ignored rather than parsed.
  SetAppDisplayName(applicationTitle(wxStandardPaths::Get().GetExecutablePath()));
  return true;
}

int PatcherApp::OnRun() {
  // The dialog is the whole program: its modal loop is the application's, and when it ends the
  // program ends.
  PatcherDialog dialog;
  SetTopWindow(&dialog);
  dialog.ShowModal();
  SetTopWindow(nullptr);
  return 0;
}

}  // namespace quill
