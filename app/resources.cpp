/*
 * Turns PNG bytes linked into the program into wxWidgets pictures. bitmapFromPng decodes a buffer
 * through a memory stream, first adding the PNG handler if none is registered. windowIcons gathers
 * the 16 and 32 pixel pictures into one icon bundle, and aboutPicture returns the About box
 * picture.
 */
#include "app/resources.h"

#include <cstddef>

#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>

namespace quill {
namespace resources {
extern const unsigned char icon_16_png[];
extern const std::size_t icon_16_png_size;
extern const unsigned char icon_32_png[];
extern const std::size_t icon_32_png_size;
extern const unsigned char about_picture_png[];
extern const std::size_t about_picture_png_size;
}  // namespace resources

namespace {

wxBitmap bitmapFromPng(const unsigned char* data, std::size_t size) {
  // The lookup keeps repeated calls from registering a second PNG handler.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) {
    wxImage::AddHandler(new wxPNGHandler);  // the toolkit owns its handlers
  }
  wxMemoryInputStream stream(data, size);
  return wxBitmap(wxImage(stream, wxBITMAP_TYPE_PNG));
}

}  // namespace

wxIconBundle windowIcons() {
  wxIconBundle icons;
  for (const wxBitmap& bitmap : {bitmapFromPng(resources::icon_16_png, resources::icon_16_png_size),
                                 bitmapFromPng(resources::icon_32_png, resources::icon_32_png_size)}) {
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    icons.AddIcon(icon);
  }
  return icons;
}

wxBitmap aboutPicture() {
  return bitmapFromPng(resources::about_picture_png, resources::about_picture_png_size);
}

}  // namespace quill
