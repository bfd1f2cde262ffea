#pragma once
// The main dialog: the image and patch file fields, "Patch it!", the status line and the progress
// bar. It is the run's view: the worker calls the RunView operations, and each is carried out on
// the UI thread while the worker waits, so no widget is ever touched from the worker. When the run
// has ended, the worker shows its one message while the dialog is still busy, then restores the
// idle controls, and only then clears busy. The worker's wait also ends when the dialog goes (its
// loop may have ended first): the run is then asked to stop, and what it still hands over is let
// go without touching the dialog.

#include <array>
#include <condition_variable>
#include <filesystem>
#include <string>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <wx/dialog.h>

#include "platform/cancel_token.h"
#include "run/outcome/patch_job.h"
#include "run/outcome/run_view.h"

class wxArrayString;
class wxButton;
class wxCheckBox;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

namespace quill {

// The controls by number; the numbers are also their window ids.
enum ControlId : int {
  kPatchItButton = 1000,
  kImagePathField = 1001,
  kBrowseImageButton = 1002,
  kPatchPathField = 1005,
  kBrowsePatchButton = 1006,
  kProgressBar = 1007,
  kAboutButton = 1008,
  kPatchInfoButton = 1009,
  kStatusLine = 1010,
  kKeepOriginalBox = 1011,
  // In the place of "Patch it!" while a run works.
  kCancelButton = 1012,
};

// The file dialogs' filters. Linux names are case-sensitive, so each pattern is given in both cases.
extern const char* const kImageFilter;
extern const char* const kPatchFilter;

class PatcherDialog : public wxDialog, public RunView {
 public:
  // Starts the run on a new thread and gives that thread; throws std::system_error when no thread
  // can be started. Tests put in their own.
  using WorkerStarter = std::function<std::thread(PatchJob)>;

  explicit PatcherDialog(wxWindow* parent = nullptr);
  ~PatcherDialog() override;

  // RunView, callable from the UI thread or the worker.
  void setStatusText(const std::string& text) override;
  void resetProgress() override;
  void setProgressRange(int maximum) override;
  void stepProgress() override;
  bool askYesNo(const std::string& question) override;
  void imageWriteBegins() override;

  // How the worker ends a run on the dialog; callable from the UI thread or the worker. With no
  // caption the message carries the application's title.
  void showMessage(const std::string& text, const std::optional<std::string>& caption);
  void restoreIdleControls();
  void setBusy(bool busy);

  // UI thread only: asks the running run, if any, to stop in good order, as Cancel, Esc and the
  // close box do. Past the first write of an in-place run it first asks the user, since the image
  // then stays partly patched. True when the run has been asked to stop.
  bool cancelRun();

  // UI thread only.
  bool isBusy() const { return busy_; }
  // Files dropped onto a path field (`field`) or elsewhere on the dialog (nullptr). A field takes a
  // single file dropped on it; otherwise a patch file (*.qpf) goes to the patch field and any other
  // file to the image field, the first of each kind. Refused while a run holds the dialog.
  bool dropFiles(wxTextCtrl* field, const wxArrayString& paths);
  void setWorkerStarter(WorkerStarter starter) { startWorker_ = std::move(starter); }

 private:
  void OnPatchIt(wxCommandEvent& event);
  void OnPatchInfo(wxCommandEvent& event);
  void OnBrowseImage(wxCommandEvent& event);
  void OnBrowsePatch(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnCancelRun(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnPathEnter(wxCommandEvent& event);
  void OnOK();
  void OnCancel();

  void endDialog(int returnCode);
  // 1001, 1002, 1005, 1006, 1000, 1008 and 1011: the order in which a run disables and restores them.
  std::array<wxWindow*, 7> inputControls() const;
  void enterRunningState();
  void browse(wxTextCtrl& field, const char* filter);
  void showMessageBox(const wxString& text, const wxString& caption);
  void showCannotOpen(const char* text, const std::filesystem::path& path, const std::string& reason);
  // Runs the operation on the UI thread and returns when it has run there, or at once without
  // running it once the dialog is going.
  void onUiThread(const std::function<void()>& operation);
  // The default WorkerStarter: runs the job on a new thread with the run's own cancel token.
  std::thread startRun(PatchJob job);
  // The worker: the run, then its message, the idle controls and the end of busy, in that order.
  // Nothing escapes it.
  void runAndEnd(const PatchJob& job, platform::CancelToken& cancel) noexcept;

  wxButton* patchIt_;
  wxButton* cancel_;
  wxTextCtrl* imagePath_;
  wxButton* browseImage_;
  wxTextCtrl* patchPath_;
  wxButton* browsePatch_;
  wxCheckBox* keepOriginal_;
  wxGauge* progressBar_;
  wxStaticText* statusLine_;
  wxButton* about_;
  wxButton* patchInfo_;

  // Set from the moment "Patch it!" hands over a job until the run has restored the idle
  // controls; closing is refused meanwhile. Read and written on the UI thread only.
  bool busy_ = false;
  std::thread::id uiThread_;
  WorkerStarter startWorker_;
  std::thread worker_;
  // The cancel token of the last run handed over; made before its worker starts, so a request
  // never comes before it. Shared with that worker.
  std::shared_ptr<platform::CancelToken> runCancel_;
  // The running run has begun to write the image itself (in place). UI thread only.
  bool imageWriteBegun_ = false;
  // The close box was used during the run: the dialog ends once the run has let go of it.
  bool closeWhenIdle_ = false;

  // Operations handed from the worker to the UI thread, and their ends.
  std::mutex handOver_;
  std::condition_variable handedBack_;
  // Set by the destructor: the worker waits for the UI thread no longer. Guarded by handOver_.
  bool closing_ = false;
};

}  // namespace quill
