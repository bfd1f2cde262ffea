#pragma once
// Files dropped from a file manager onto a window, handed to a function that says whether it took
// them. The window owns its drop target.

#include <functional>

#include <wx/dnd.h>

namespace quill {

class FileDropTarget : public wxFileDropTarget {
 public:
  // Takes the dropped paths, or refuses them by returning false.
  using Handler = std::function<bool(const wxArrayString& paths)>;

  explicit FileDropTarget(Handler handler) : handler_(std::move(handler)) {}

  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& paths) override;

 private:
  Handler handler_;
};

}  // namespace quill
