#pragma once
// The program's pictures, compiled in from app/resources/*.png.

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

namespace quill {

// The window icon at 16x16 and 32x32.
wxIconBundle windowIcons();
// The About box picture, 130x180.
wxBitmap aboutPicture();

}  // namespace quill
