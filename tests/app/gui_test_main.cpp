// Runs the GUI tests inside a real wxWidgets application, on a display (Xvfb under ctest).

#include <gtest/gtest.h>

#include <cstdio>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "app/patcher_app.h"
#include "support/private_state_folder.h"

namespace {

class GuiTestApp : public wxApp {
 public:
  bool OnInit() override {
    // As the program does for its executable, named patcher.
    SetAppDisplayName(quill::applicationTitle("/usr/bin/patcher"));
    return true;
  }
};

void failOnAssert(const wxString& file, int line, const wxString& function,
                  const wxString& condition, const wxString& message) {
  ADD_FAILURE_AT(file.utf8_string().c_str(), line)
      << "toolkit assertion in " << function.utf8_string() << ": " << condition.utf8_string()
      << " " << message.utf8_string();
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const quill::test::PrivateStateFolder state;
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "The GUI tests need a display; run them under xvfb-run.\n");
    return 1;
  }
  int result = 1;
  if (wxTheApp->CallOnInit()) {
    wxSetAssertHandler(failOnAssert);
    // Yield needs an active loop; modal boxes run nested loops of their own.
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    result = RUN_ALL_TESTS();
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
