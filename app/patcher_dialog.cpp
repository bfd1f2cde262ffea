#include "app/patcher_dialog.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/about_dialog.h"
#include "app/file_drop_target.h"
#include "app/patch_info_box.h"
#include "app/resources.h"
#include "patch/patch_error.h"
#include "patch/patch_header.h"
#include "platform/cancellation.h"
#include "platform/file.h"
#include "run/source/image_source.h"
#include "run/patching/patch_run.h"
#include "run/outcome/run_result.h"

namespace quill {

namespace {
// The choosers list the kinds of file the image source knows.
const std::string kImageFilterText = imageChooserFilter();
const std::string kPatchFilterText = patchChooserFilter();
}  // namespace

const char* const kImageFilter = kImageFilterText.c_str();
const char* const kPatchFilter = kPatchFilterText.c_str();

namespace {

// The dialog's size and its controls' places, in dialog units: they follow the font.
constexpr int kDialogWidth = 238;
constexpr int kDialogHeight = 146;

// The file name as the system spells it: UTF-16 on Windows, the file-name encoding elsewhere.
std::filesystem::path toPath(const wxString& text) {
#ifdef _WIN32
  return std::filesystem::path(text.ToStdWstring());
#else
  return std::filesystem::path(std::string(text.fn_str()));
#endif
}

bool isPatchFilePath(const wxString& path) { return hasPatchName(toPath(path)); }

// An operation at the end of a run on the worker: a failure of one (the window gone) must not keep
// the next from running, nor escape the worker's thread.
template <typename Operation>
void attempt(Operation&& operation) noexcept {
  try {
    operation();
  } catch (...) {
  }
}

// One operation handed from the worker to the UI thread. Its flags are guarded by the dialog's
// handOver_ mutex.
struct HandedOperation {
  bool started = false;
  bool finished = false;
  // The worker has stopped waiting (the dialog is going): the operation must not start.
  bool abandoned = false;
  std::exception_ptr failure;
};

}  // namespace

PatcherDialog::PatcherDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Quillmere", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX),
      uiThread_(std::this_thread::get_id()),
      startWorker_([this](PatchJob job) { return startRun(std::move(job)); }) {
  const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  const auto size = [this](int width, int height) {
    return ConvertDialogToPixels(wxSize(width, height));
  };

  // Creation order is the tab order. The dialog owns its child windows.
  patchIt_ = new wxButton(this, kPatchItButton, "Patch it!", at(181, 125), size(50, 14));
  cancel_ = new wxButton(this, kCancelButton, "Cancel", at(181, 125), size(50, 14));
  cancel_->Hide();
  new wxStaticBox(this, wxID_ANY, "Iso", at(7, 7), size(224, 32));
  imagePath_ = new wxTextCtrl(this, kImagePathField, wxEmptyString, at(12, 18), size(152, 14),
                              wxTE_PROCESS_ENTER);
  browseImage_ = new wxButton(this, kBrowseImageButton, "Browse...", at(172, 18), size(50, 14));
  new wxStaticBox(this, wxID_ANY, "Patch file", at(7, 45), size(224, 32));
  // The patch row sits one unit to the right of the image row.
  patchPath_ = new wxTextCtrl(this, kPatchPathField, wxEmptyString, at(13, 55), size(152, 14),
                              wxTE_PROCESS_ENTER);
  browsePatch_ = new wxButton(this, kBrowsePatchButton, "Browse...", at(173, 55), size(50, 14));
  keepOriginal_ = new wxCheckBox(this, kKeepOriginalBox, "Keep the unpatched image", at(13, 81), size(150, 10));
  progressBar_ = new wxGauge(this, kProgressBar, 100, at(7, 106), size(224, 14));
  statusLine_ = new wxStaticText(this, kStatusLine, "Waiting for input", at(7, 96), size(224, 8),
                                 wxST_NO_AUTORESIZE | wxALIGN_LEFT);
  about_ = new wxButton(this, kAboutButton, "About...", at(7, 125), size(50, 14));
  patchInfo_ = new wxButton(this, kPatchInfoButton, "Patch info...", at(62, 125), size(59, 14));

  progressBar_->Disable();
  statusLine_->Disable();
  SetClientSize(size(kDialogWidth, kDialogHeight));
  SetIcons(windowIcons());
  // Esc and the close box both go through OnCancel and OnClose, which cancel a run while busy.
  SetEscapeId(wxID_NONE);
  patchIt_->SetFocus();
  Centre(wxBOTH);

  Bind(wxEVT_BUTTON, &PatcherDialog::OnPatchIt, this, kPatchItButton);
  Bind(wxEVT_BUTTON, &PatcherDialog::OnPatchInfo, this, kPatchInfoButton);
  Bind(wxEVT_BUTTON, &PatcherDialog::OnBrowseImage, this, kBrowseImageButton);
  Bind(wxEVT_BUTTON, &PatcherDialog::OnBrowsePatch, this, kBrowsePatchButton);
  Bind(wxEVT_BUTTON, &PatcherDialog::OnAbout, this, kAboutButton);
  Bind(wxEVT_BUTTON, &PatcherDialog::OnCancelRun, this, kCancelButton);
  Bind(wxEVT_TEXT_ENTER, &PatcherDialog::OnPathEnter, this, kImagePathField);
  Bind(wxEVT_TEXT_ENTER, &PatcherDialog::OnPathEnter, this, kPatchPathField);
  Bind(wxEVT_CLOSE_WINDOW, &PatcherDialog::OnClose, this);
  Bind(wxEVT_CHAR_HOOK, &PatcherDialog::OnCharHook, this);

  // Files dropped from a file manager; each window owns its drop target.
  SetDropTarget(new FileDropTarget([this](const wxArrayString& paths) { return dropFiles(nullptr, paths); }));
  for (wxTextCtrl* field : {imagePath_, patchPath_}) {
    field->SetDropTarget(
        new FileDropTarget([this, field](const wxArrayString& paths) { return dropFiles(field, paths); }));
  }
}

PatcherDialog::~PatcherDialog() {
  // The dialog cannot close while busy, and a run clears busy as its last view operation, so the
  // worker normally needs nothing more of the UI thread. Should the dialog go all the same (its
  // loop ended under a run), the worker stops waiting for this thread, which will not run its
  // operations any more, and the run is asked to stop in good order.
  {
    std::lock_guard lock(handOver_);
    closing_ = true;
  }
  handedBack_.notify_all();
  if (runCancel_) runCancel_->request();
  if (worker_.joinable()) worker_.join();
}

void PatcherDialog::OnPatchIt(wxCommandEvent&) {
  // Between restoring the idle controls and clearing busy, the last run still holds the dialog.
  if (busy_) return;
  const wxString imagePath = imagePath_->GetValue();
  const wxString patchPath = patchPath_->GetValue();
  if (imagePath.empty() || patchPath.empty()) {
    showMessageBox("Please fill all the file fields.", kErrorCaption);
    return;
  }
  // A .cue sheet stands for the file of its data track, which is the file to check.
  std::filesystem::path image;
  try {
    image = openImageSource(toPath(imagePath), ImagePurpose::Patch).image;
  } catch (const std::exception& error) {
    showMessageBox(wxString::FromUTF8(error.what()), kErrorCaption);
    return;
  }
  if (auto reason = platform::whyCannotOpen(image, platform::OpenMode::ReadWriteExisting)) {
    showCannotOpen(kCannotOpenImageMessage, image, *reason);
    return;
  }
  // The run only reads the patch file, so a read-only one is accepted here.
  if (auto reason = platform::whyCannotOpen(toPath(patchPath), platform::OpenMode::ReadOnly)) {
    showCannotOpen(kCannotOpenPatchMessage, toPath(patchPath), *reason);
    return;
  }

  enterRunningState();
  // Busy before the worker exists, so the dialog cannot end while a run is about to use it.
  busy_ = true;
  if (worker_.joinable()) worker_.join();  // the last run has finished with the dialog
  runCancel_ = std::make_shared<platform::CancelToken>();
  imageWriteBegun_ = false;
  closeWhenIdle_ = false;
  try {
    worker_ = startWorker_(
        PatchJob{toPath(imagePath), toPath(patchPath), RunMode::Replace, keepOriginal_->GetValue()});
  } catch (const std::exception& error) {
    showMessageBox(wxString::FromUTF8(std::string("The patch run could not be started:\n") +
                                      error.what()),
                   kErrorCaption);
    restoreIdleControls();
    busy_ = false;
  }
}

bool PatcherDialog::dropFiles(wxTextCtrl* field, const wxArrayString& paths) {
  if (busy_ || paths.empty()) return false;
  if (field != nullptr && paths.size() == 1) {
    field->SetValue(paths[0]);
    return true;
  }
  bool imageTaken = false;
  bool patchTaken = false;
  for (const wxString& path : paths) {
    const bool isPatch = isPatchFilePath(path);
    bool& taken = isPatch ? patchTaken : imageTaken;
    if (taken) continue;
    (isPatch ? patchPath_ : imagePath_)->SetValue(path);
    taken = true;
  }
  return true;
}

void PatcherDialog::enterRunningState() {
  // Each run's bar starts empty, even after a run that filled it.
  progressBar_->SetValue(0);
  for (wxWindow* control : inputControls()) control->Disable();
  statusLine_->Enable();
  patchInfo_->Disable();
  progressBar_->Enable();
  // "Cancel" takes the place of "Patch it!", and the focus with it, so that it does not fall on a
  // disabled control. It is no default button: Enter does not press it.
  patchIt_->Hide();
  cancel_->Enable();
  cancel_->Show();
  cancel_->SetFocus();
}

std::array<wxWindow*, 7> PatcherDialog::inputControls() const {
  return {imagePath_, browseImage_, patchPath_, browsePatch_, patchIt_, about_, keepOriginal_};
}

void PatcherDialog::OnPatchInfo(wxCommandEvent&) {
  // An empty field names no file, so it fails to open like any other missing file.
  try {
    const auto path = toPath(patchPath_->GetValue());
    const auto header = readPatchHeader(path);
    if (!header) {
      showCannotOpen(kCannotOpenPatchMessage, path, header.error().reason());
      return;
    }
    showPatchInfo(*this, wxString::FromUTF8(patchInfoText(*header)));
  } catch (const PatchDamagedError& error) {
    // Not a patch (a disc image, a text file): said as a run says it of a damaged patch.
    const RunMessage message = runMessage(RunResult{.kind = RunResultKind::PatchDamaged,
                                                    .path = toPath(patchPath_->GetValue()),
                                                    .detail = error.detail(),
                                                    .patchOffset = error.offset()});
    showMessageBox(wxString::FromUTF8(message.text), message.caption.value_or(kErrorCaption));
  } catch (const std::exception& error) {
    showMessageBox(wxString::FromUTF8(error.what()), kErrorCaption);
  }
}

void PatcherDialog::OnBrowseImage(wxCommandEvent&) { browse(*imagePath_, kImageFilter); }

void PatcherDialog::OnBrowsePatch(wxCommandEvent&) { browse(*patchPath_, kPatchFilter); }

void PatcherDialog::browse(wxTextCtrl& field, const char* filter) {
  // The field's text plays no part in where the file dialog starts.
  wxFileDialog chooser(this, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString, filter,
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (chooser.ShowModal() == wxID_OK) field.SetValue(chooser.GetPath());
}

void PatcherDialog::OnAbout(wxCommandEvent&) {
  AboutDialog about(this);
  about.ShowModal();
}

void PatcherDialog::OnClose(wxCloseEvent& event) {
  if (busy_) {
    // The run must end first: it is asked to stop, and the dialog ends once it has.
    if (event.CanVeto()) event.Veto();
    if (cancelRun()) closeWhenIdle_ = true;
    return;
  }
  endDialog(wxID_CANCEL);
}

void PatcherDialog::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_ESCAPE) {
    OnCancel();
    return;
  }
  // During a run Enter does nothing, whatever has the focus: it never cancels.
  if (busy_ && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER)) return;
  event.Skip();
}

void PatcherDialog::OnCancelRun(wxCommandEvent&) { cancelRun(); }

// With no default button, Enter in a path field means OK, which ends the dialog when idle.
void PatcherDialog::OnPathEnter(wxCommandEvent&) { OnOK(); }

void PatcherDialog::OnOK() {
  if (!busy_) endDialog(wxID_OK);
}

void PatcherDialog::OnCancel() {
  if (busy_) {
    cancelRun();
    return;
  }
  endDialog(wxID_CANCEL);
}

void PatcherDialog::endDialog(int returnCode) {
  SetReturnCode(returnCode);
  if (IsModal()) {
    EndModal(returnCode);
  } else {
    Hide();
  }
}

void PatcherDialog::showCannotOpen(const char* text, const std::filesystem::path& path, const std::string& reason) {
  // The first line is the one users know; the second says which file and why.
  showMessageBox(wxString::FromUTF8(std::string(text) + "\n" + fileReasonLine(path, reason)), kErrorCaption);
}

void PatcherDialog::showMessageBox(const wxString& text, const wxString& caption) {
  wxMessageDialog box(this, text, caption, wxOK | wxICON_NONE);
  box.ShowModal();
}

void PatcherDialog::onUiThread(const std::function<void()>& operation) {
  if (std::this_thread::get_id() == uiThread_) {
    operation();
    return;
  }
  // The UI thread keeps its own reference to the hand-over, so the worker may wake and return
  // while the UI thread is still finishing with it. A call posted to a dialog that goes is dropped
  // with the dialog's pending events.
  auto handed = std::make_shared<HandedOperation>();
  {
    std::lock_guard lock(handOver_);
    if (closing_) return;
  }
  CallAfter([this, handed, &operation] {
    {
      std::lock_guard lock(handOver_);
      if (handed->abandoned) return;
      handed->started = true;
    }
    std::exception_ptr failure;
    try {
      operation();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(handOver_);
      handed->finished = true;
      handed->failure = failure;
    }
    handedBack_.notify_all();
  });
  std::unique_lock lock(handOver_);
  // An operation that has begun on the UI thread is waited for: the dialog cannot go before it
  // returns there.
  handedBack_.wait(lock, [&] { return handed->finished || (closing_ && !handed->started); });
  if (!handed->finished) {
    handed->abandoned = true;
    return;
  }
  if (handed->failure) std::rethrow_exception(handed->failure);
}

void PatcherDialog::setStatusText(const std::string& text) {
  onUiThread([&] { statusLine_->SetLabelText(wxString::FromUTF8(text)); });
}

std::thread PatcherDialog::startRun(PatchJob job) {
  return std::thread([this, cancel = runCancel_](PatchJob runJob) { runAndEnd(runJob, *cancel); }, std::move(job));
}

void PatcherDialog::runAndEnd(const PatchJob& job, platform::CancelToken& cancel) noexcept {
  // During a run, a kill request or a closed session cancels it in good order.
  platform::CancelOnSignals cancelOnSignals(cancel);
  // Whatever fails up to the run's message is told by the message path every run ends through,
  // and the dialog is still handed back below.
  RunMessage message;
  bool worded = false;
  attempt([&] {
    message = runMessage(PatchRun(job, *this, cancel));
    worded = true;
  });
  if (!worded) attempt([&] { message = RunMessage{kStoppedUnexpectedlyText, kErrorCaption}; });
  // The run has stopped: nothing is left to cancel, and a close request is refused again until
  // the dialog is idle.
  attempt([&] { onUiThread([&] { runCancel_.reset(); }); });
  attempt([&] { showMessage(message.text, message.caption); });
  // Restore the controls, and only then clear the busy flag, so the dialog cannot end while the
  // worker still acts on it.
  attempt([&] { restoreIdleControls(); });
  attempt([&] { setBusy(false); });
}

bool PatcherDialog::cancelRun() {
  if (!busy_ || !runCancel_) return false;
  if (runCancel_->requested()) return true;
  if (imageWriteBegun_) {
    wxMessageDialog question(this,
                             "The image itself is being written. If you stop now, it is left partly patched; "
                             "patching it again finishes the run from what it prepared.\n\nStop anyway?",
                             wxTheApp->GetAppDisplayName(), wxYES_NO | wxNO_DEFAULT);
    // The run may have ended while the question was up.
    if (question.ShowModal() != wxID_YES || !busy_) return false;
  }
  runCancel_->request();
  // Asked once; the run stops at its next look at the request, and its message says how it ended.
  cancel_->Disable();
  return true;
}

void PatcherDialog::imageWriteBegins() {
  onUiThread([&] { imageWriteBegun_ = true; });
}

void PatcherDialog::setBusy(bool busy) {
  onUiThread([&] {
    busy_ = busy;
    if (!busy && closeWhenIdle_) {
      closeWhenIdle_ = false;
      endDialog(wxID_CANCEL);
    }
  });
}

void PatcherDialog::resetProgress() {
  onUiThread([&] { progressBar_->SetValue(0); });
}

void PatcherDialog::setProgressRange(int maximum) {
  onUiThread([&] { progressBar_->SetRange(std::max(maximum, 1)); });
}

void PatcherDialog::stepProgress() {
  // A step of one; the bar stops at its end.
  onUiThread([&] {
    progressBar_->SetValue(std::min(progressBar_->GetValue() + 1, progressBar_->GetRange()));
  });
}

void PatcherDialog::showMessage(const std::string& text, const std::optional<std::string>& caption) {
  onUiThread([&] {
    showMessageBox(wxString::FromUTF8(text),
                   caption ? wxString::FromUTF8(*caption) : wxTheApp->GetAppDisplayName());
  });
}

bool PatcherDialog::askYesNo(const std::string& question) {
  bool yes = false;
  onUiThread([&] {
    wxMessageDialog box(this, wxString::FromUTF8(question), wxTheApp->GetAppDisplayName(), wxYES_NO | wxNO_DEFAULT);
    yes = box.ShowModal() == wxID_YES;
  });
  return yes;
}

void PatcherDialog::restoreIdleControls() {
  onUiThread([&] {
    cancel_->Hide();
    patchIt_->Show();
    for (wxWindow* control : inputControls()) control->Enable();
    statusLine_->Disable();
    patchInfo_->Enable();
    progressBar_->Disable();
    if (FindFocus() == nullptr || !FindFocus()->IsShown()) patchIt_->SetFocus();
  });
}

}  // namespace quill
