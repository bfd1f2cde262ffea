// patcher: the Quillmere dialog.

#include "app/patcher_app.h"

wxIMPLEMENT_APP(quill::PatcherApp);
