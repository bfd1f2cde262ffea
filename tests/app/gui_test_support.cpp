/*
 * Test helpers that drive the real dialog. The pumping functions run the UI thread's event loop so
 * that calls queued by workers or by the toolkit take effect, and the expectation classes are
 * invoked by the toolkit's testing modal hook in place of a real modal loop: they check the box or
 * chooser and return the button it is dismissed with. controlStates takes a snapshot of the
 * dialog's controls by id, to compare with idleEnabling or runningEnabling. ReadOnlyFile makes a
 * file unwritable for the length of a scope.
 */
#include "gui_test_support.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/patcher_dialog.h"
#include "platform/file.h"

namespace quill::test {

// Queued events, such as calls handed over from a worker, are processed first; Yield then handles
// the pending window events. Yield needs an active loop, which the test main activates.
void pumpEvents() {
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
}

// The condition is checked before each pump, so one that already holds returns true without
// handling any event.
bool pumpEventsUntil(const std::function<bool()>& condition, const std::string& what) {
  // A bound, not a measure: far beyond what any run of the tests needs, it only turns a hang into
  // a failure that says what never came.
  const auto end = std::chrono::steady_clock::now() + kPumpingLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) {
      ADD_FAILURE() << "handled events for " << kPumpingLimit.count() << " s, and still not " << what;
      return false;
    }
    pumpEvents();
    // The short sleep keeps the loop from spinning at full speed while a worker is still busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

ExpectMessageBox::ExpectMessageBox(wxWindow* owner, wxString text, wxString caption,
                                   std::function<void()> whileShown)
    : owner_(owner),
      text_(std::move(text)),
      caption_(std::move(caption)),
      whileShown_(std::move(whileShown)) {}

// text_ stays empty, but OnInvoked never compares it when seenText_ is set; it stores the box's
// message there instead.
ExpectMessageBox ExpectMessageBox::anyText(wxWindow* owner, wxString* seenText, wxString caption) {
  ExpectMessageBox expectation(owner, wxEmptyString, std::move(caption));
  expectation.seenText_ = seenText;
  return expectation;
}

// The value returned becomes the box's ShowModal result, so the code under test sees OK pressed.
// whileShown_ runs after the checks, while the caller of the box is still blocked in it.
int ExpectMessageBox::OnInvoked(wxMessageDialog* box) const {
  if (seenText_) {
    *seenText_ = box->GetMessage();
  } else {
    EXPECT_EQ(box->GetMessage(), text_);
  }
  EXPECT_EQ(box->GetCaption(), caption_);
  EXPECT_EQ(box->GetParent(), owner_) << "the box is owned by the dialog";
  const long style = box->GetMessageDialogStyle();
  EXPECT_TRUE(style & wxOK);
  // One mask for the three other button styles: any of them set fails the check.
  EXPECT_FALSE(style & (wxCANCEL | wxYES_NO | wxHELP)) << "OK alone";
  EXPECT_EQ(box->GetEffectiveIcon(), wxICON_NONE);
  EXPECT_TRUE(wxThread::IsMain()) << "boxes are shown on the UI thread";
  if (whileShown_) whileShown_();
  return wxID_OK;
}

wxString ExpectMessageBox::GetDefaultDescription() const {
  return "message box \"" + text_ + "\" under \"" + caption_ + "\"";
}

ExpectFileDialog::ExpectFileDialog(wxWindow* owner, wxString filter, std::optional<wxString> choice)
    : owner_(owner), filter_(std::move(filter)), choice_(std::move(choice)) {}

// With no choice_ the chooser is cancelled before any path is set.
int ExpectFileDialog::OnInvoked(wxFileDialog* chooser) const {
  EXPECT_EQ(chooser->GetParent(), owner_);
  EXPECT_EQ(chooser->GetWildcard(), filter_);
  EXPECT_EQ(chooser->GetFilterIndex(), 0) << "the first filter is selected";
  EXPECT_TRUE(chooser->HasFdFlag(wxFD_OPEN));
  EXPECT_TRUE(chooser->HasFdFlag(wxFD_FILE_MUST_EXIST));
  EXPECT_TRUE(chooser->GetPath().empty()) << "the dialog does not start from the field's text";
  if (!choice_) return wxID_CANCEL;
  chooser->SetPath(*choice_);
  // The native chooser selects the file once it has read the folder, which happens in events.
  EXPECT_TRUE(pumpEventsUntil([&] { return chooser->GetPath() == *choice_; },
                              "the file chooser has selected " + choice_->utf8_string()));
  return wxID_OK;
}

// A missing control is reported and skipped, so its id is absent from `enabled` and any comparison
// with idleEnabling or runningEnabling fails as well.
ControlStates controlStates(const wxWindow& dialog) {
  ControlStates states;
  for (int id : {kPatchItButton, kImagePathField, kBrowseImageButton, kPatchPathField, kBrowsePatchButton,
                 kKeepOriginalBox, kProgressBar, kAboutButton, kPatchInfoButton, kStatusLine, kCancelButton}) {
    const wxWindow* control = dialog.FindWindow(id);
    if (control == nullptr) {
      ADD_FAILURE() << "control " << id << " is missing";
      continue;
    }
    // A hidden control cannot be used: it counts as disabled.
    states.enabled[id] = control->IsThisEnabled() && control->IsShown();
    // Only the two buttons that share one place are recorded in `shown`.
    if (id == kPatchItButton || id == kCancelButton) states.shown[id] = control->IsShown();
  }
  // wxDynamicCast gives null when a control has another type; its fields then keep their defaults,
  // such as an empty path or 0/0 progress.
  const auto* image = wxDynamicCast(dialog.FindWindow(kImagePathField), wxTextCtrl);
  const auto* patch = wxDynamicCast(dialog.FindWindow(kPatchPathField), wxTextCtrl);
  const auto* status = wxDynamicCast(dialog.FindWindow(kStatusLine), wxStaticText);
  const auto* progress = wxDynamicCast(dialog.FindWindow(kProgressBar), wxGauge);
  if (image) states.imagePath = image->GetValue();
  if (patch) states.patchPath = patch->GetValue();
  // GetLabelText returns the label with mnemonic markers removed, as the user reads it.
  if (status) states.statusText = status->GetLabelText();
  if (progress) {
    states.progressValue = progress->GetValue();
    states.progressRange = progress->GetRange();
  }
  return states;
}

void PrintTo(const ControlStates& states, std::ostream* out) {
  *out << "{enabled:";
  // Each control prints as its id and a sign, such as " 5+ 6-".
  for (const auto& [id, enabled] : states.enabled) *out << ' ' << id << (enabled ? "+" : "-");
  *out << ", shown:";
  for (const auto& [id, shown] : states.shown) *out << ' ' << id << (shown ? "+" : "-");
  *out << ", image \"" << states.imagePath.utf8_string() << "\", patch \""
       << states.patchPath.utf8_string() << "\", status \"" << states.statusText.utf8_string()
       << "\", progress " << states.progressValue << '/' << states.progressRange << '}';
}

// The two maps cover the same eleven controls with opposite values: each control enabled when idle
// is disabled during a run, and the reverse.
const std::map<int, bool>& idleEnabling() {
  static const std::map<int, bool> enabling{
      {kPatchItButton, true},  {kImagePathField, true}, {kBrowseImageButton, true},
      {kPatchPathField, true}, {kBrowsePatchButton, true}, {kKeepOriginalBox, true},
      {kProgressBar, false},   {kAboutButton, true},     {kPatchInfoButton, true}, {kStatusLine, false},
      {kCancelButton, false}};
  return enabling;
}

const std::map<int, bool>& runningEnabling() {
  static const std::map<int, bool> enabling{
      {kPatchItButton, false},  {kImagePathField, false}, {kBrowseImageButton, false},
      {kPatchPathField, false}, {kBrowsePatchButton, false}, {kKeepOriginalBox, false},
      {kProgressBar, true},     {kAboutButton, false},     {kPatchInfoButton, false}, {kStatusLine, true},
      {kCancelButton, true}};
  return enabling;
}

namespace {

// The flags are read and written back with only FS_IMMUTABLE_FL changed. Setting the flag needs a
// privilege; any failure returns false, and the descriptor is closed either way.
bool setImmutable(const std::filesystem::path& path, bool immutable) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  if (descriptor < 0) return false;
  int flags = 0;
  bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(descriptor);
  return done;
}

bool writable(const std::filesystem::path& path) {
  return platform::canOpenFile(path, platform::OpenMode::ReadWriteExisting);
}

}  // namespace

// Assigning the three read bits removes every write bit.
ReadOnlyFile::ReadOnlyFile(std::filesystem::path path) : path_(std::move(path)) {
  std::filesystem::permissions(path_,
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  // Root opens a mode 0444 file for writing all the same; the immutable flag stops root too.
  if (writable(path_)) immutable_ = setImmutable(path_, true);
  // The outcome is tested rather than inferred: for a user other than root, 0444 is enough and
  // immutability is never tried; for root without the privilege to set the flag, the file stays
  // writable and applied_ is false.
  applied_ = !writable(path_);
}

ReadOnlyFile::~ReadOnlyFile() {
  // The flag is cleared first, since an immutable file's permissions cannot be changed. Only owner
  // write is added back, and errors are ignored so that a removed file does not throw from the
  // destructor.
  if (immutable_) setImmutable(path_, false);
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, ignored);
}

}  // namespace quill::test
