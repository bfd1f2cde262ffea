/*
 * Forwards dropped paths to the handler, whose answer accepts or refuses the drop.
 */
#include "app/file_drop_target.h"

namespace quill {

// The drop point is ignored.
bool FileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) {
  return handler_(paths);
}

}  // namespace quill
