// Saves a picture of a dialog as it looks on this display, for the README and for checking the
// layout by eye:
//   xvfb-run -a dialog_screenshot docs/patcher.png [idle|running|about]

#include <cstdio>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/about_dialog.h"
#include "app/patcher_dialog.h"

namespace {

class ScreenshotApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 2 || argc > 3) {
      std::fprintf(stderr, "usage: dialog_screenshot OUTPUT.png [idle|running|about]\n");
      return false;
    }
    output_ = argv[1];
    const wxString scene = argc == 3 ? argv[2] : wxString("idle");
    wxImage::AddHandler(new wxPNGHandler);  // the toolkit owns its handlers

    // Top-level windows are destroyed through Destroy(), by the toolkit.
    dialog_ = new quill::PatcherDialog();
    dynamic_cast<wxTextCtrl&>(*dialog_->FindWindow(quill::kImagePathField))
        .SetValue("/home/player/images/Tarnveil.bin");
    dynamic_cast<wxTextCtrl&>(*dialog_->FindWindow(quill::kPatchPathField))
        .SetValue("/home/player/Downloads/tarnveil-en.qpf");
    dialog_->Show();
    shown_ = dialog_;
    if (scene == "running") {
      // What a run looks like halfway through its second stage.
      for (int id : {quill::kImagePathField, quill::kBrowseImageButton, quill::kPatchPathField,
                     quill::kBrowsePatchButton, quill::kPatchItButton, quill::kAboutButton,
                     quill::kPatchInfoButton, quill::kKeepOriginalBox}) {
        dialog_->FindWindow(id)->Disable();
      }
      // "Cancel" in the place of "Patch it!", as during a run.
      dialog_->FindWindow(quill::kPatchItButton)->Hide();
      dialog_->FindWindow(quill::kCancelButton)->Show();
      dialog_->FindWindow(quill::kStatusLine)->Enable();
      dialog_->FindWindow(quill::kProgressBar)->Enable();
      dialog_->setStatusText("Patching game files");
      dialog_->setProgressRange(1144);
      for (int step = 0; step < 700; ++step) dialog_->stepProgress();
    } else if (scene == "about") {
      about_ = new quill::AboutDialog(dialog_);
      about_->Show();
      shown_ = about_;
    }
    // Take the picture once the dialog has been drawn.
    CallAfter([this] {
      wxMilliSleep(500);
      CallAfter([this] { capture(); });
    });
    return true;
  }

 private:
  void capture() {
    wxYield();
    const wxRect area = shown_->GetScreenRect();
    wxBitmap picture(area.GetSize());
    {
      wxScreenDC screen;
      wxMemoryDC memory(picture);
      memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
    }
    const bool saved = picture.SaveFile(output_, wxBITMAP_TYPE_PNG);
    std::fprintf(saved ? stdout : stderr, "%s %s (%dx%d)\n", saved ? "saved" : "could not save",
                 static_cast<const char*>(output_.utf8_str()), area.width, area.height);
    if (about_) about_->Destroy();
    dialog_->Destroy();
  }

  wxString output_;
  quill::PatcherDialog* dialog_ = nullptr;
  wxDialog* about_ = nullptr;
  wxWindow* shown_ = nullptr;
};

}  // namespace

wxIMPLEMENT_APP(ScreenshotApp);
