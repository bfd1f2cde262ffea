#pragma once
// Driving the real dialog in tests: event pumping, modal boxes caught through the toolkit's own
// modal hook (wx/testing.h), and snapshots of the controls. Include this instead of wx/testing.h.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

namespace quill::test {

// Failures of expected boxes become test failures, and a box nobody expected is dismissed rather
// than left waiting for a user who is not there.
class GTestModalHook;

}  // namespace quill::test

#define wxTEST_DIALOG_HOOK_CLASS quill::test::GTestModalHook
#include <wx/testing.h>

namespace quill::test {

class GTestModalHook : public wxTestingModalHook {
 public:
  GTestModalHook(const char* file, int line, const char* function)
      : wxTestingModalHook(file, line, function) {}

 protected:
  int Enter(wxDialog* dialog) override {
    const int result = wxTestingModalHook::Enter(dialog);
    return result == wxID_NONE ? wxID_CANCEL : result;
  }
  void ReportFailure(const wxString& message) override { ADD_FAILURE() << message.utf8_string(); }
};

// Handles UI events until the condition holds. Workers hand their view operations to this loop.
// Gives up after kPumpingLimit, failing the test with `what` (what was waited for), and gives
// false; callers whose next steps need the condition ASSERT it.
inline constexpr std::chrono::seconds kPumpingLimit{120};
bool pumpEventsUntil(const std::function<bool()>& condition, const std::string& what = "the awaited condition");
// Handles the UI events that are waiting now.
void pumpEvents();

// A message box the code under test must show: its text and caption, owned by `owner`, OK alone,
// no icon. `whileShown` runs while the box is up, before it is dismissed with OK.
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
 public:
  ExpectMessageBox(wxWindow* owner, wxString text, wxString caption,
                   std::function<void()> whileShown = {});
  // Any text, kept in `seenText` for the test to look at.
  static ExpectMessageBox anyText(wxWindow* owner, wxString* seenText, wxString caption);

 protected:
  int OnInvoked(wxMessageDialog* box) const override;
  wxString GetDefaultDescription() const override;

 private:
  wxWindow* owner_;
  wxString text_;
  wxString caption_;
  std::function<void()> whileShown_;
  wxString* seenText_ = nullptr;
};

// An open-file dialog with the given filter, owned by `owner`. It chooses `choice`, or is
// cancelled when there is none.
class ExpectFileDialog : public wxExpectModalBase<wxFileDialog, ExpectFileDialog> {
 public:
  ExpectFileDialog(wxWindow* owner, wxString filter, std::optional<wxString> choice);

 protected:
  int OnInvoked(wxFileDialog* chooser) const override;

 private:
  wxWindow* owner_;
  wxString filter_;
  std::optional<wxString> choice_;
};

// What a user sees of the main dialog's controls.
struct ControlStates {
  std::map<int, bool> enabled;  // by control number
  std::map<int, bool> shown;    // "Patch it!" and "Cancel", which take one place in turn
  wxString imagePath;
  wxString patchPath;
  wxString statusText;
  int progressValue = 0;
  int progressRange = 0;

  bool operator==(const ControlStates&) const = default;
};
ControlStates controlStates(const wxWindow& dialog);
// Prints the states in a failure message.
void PrintTo(const ControlStates& states, std::ostream* out);

// Enabled controls when idle, and during a run.
const std::map<int, bool>& idleEnabling();
const std::map<int, bool>& runningEnabling();

// Makes a file impossible to open for writing, for root too, and undoes it at the end of the
// scope. Leaves `applied()` false when this machine offers no way to do so.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(std::filesystem::path path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool applied() const { return applied_; }

 private:
  std::filesystem::path path_;
  bool immutable_ = false;
  bool applied_ = false;
};

}  // namespace quill::test
