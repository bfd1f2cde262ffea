#pragma once
// What the user named as the image, resolved once for every command and the dialog: a raw image
// (*.bin, *.img, or a drive's block device for reading), a .cue sheet standing for the file of its
// one data track, or a CHD image. The format is decided here alone, from the name: a new format
// goes in kImageNames and in openImageSource.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "image/cue_sheet.h"
#include "image/image_file.h"
#include "platform/open_result.h"
#include "run/source/chd_folder.h"

namespace quill {

enum class ImageFormat {
  RawImage,  // raw 2352-byte sectors: what any name but the ones below stands for
  CueSheet,
  Chd,
};

// A kind of file by its name, and what a file chooser calls it.
struct FileNameKind {
  std::string_view extension;  // lower case, with its dot
  std::string_view description;
};

struct ImageName {
  ImageFormat format;
  FileNameKind name;
};

// The names of images, in the order a file chooser lists them.
inline constexpr std::array<ImageName, 4> kImageNames{{
    {ImageFormat::RawImage, {".bin", "CDR Win ISO files"}},
    {ImageFormat::RawImage, {".img", "CloneCD ISO files"}},
    {ImageFormat::CueSheet, {".cue", "CUE sheets"}},
    {ImageFormat::Chd, {".chd", "CHD images"}},
}};
inline constexpr FileNameKind kPatchName{".qpf", "Quillmere patch files"};

// True when the file name ends in `extension`, in any case.
bool hasExtension(const std::filesystem::path& path, std::string_view extension);
// The format a name says: RawImage for any name not listed as another.
ImageFormat imageFormatOf(const std::filesystem::path& path);
// Whether the name is one of kImageNames, or the patch's.
bool hasImageName(const std::filesystem::path& path);
bool hasPatchName(const std::filesystem::path& path);

// A file chooser's filter: "DESCRIPTION (*.ext)|*.ext;*.EXT" for each kind, then every file.
std::string imageChooserFilter();
std::string patchChooserFilter();

enum class ImagePurpose {
  // apply and the dialog: a CHD stays the image (the run writes its CD out itself), and the data
  // file is opened with its links resolved, since the run renames over the file itself.
  Patch,
  // check, verify, extract: a drive's block device is accepted too, and a CHD's CD is written out
  // by chdman into a private folder that lives as long as the source.
  Read,
};

// The image a user named, resolved.
struct ImageSource {
  ImageFormat format = ImageFormat::RawImage;
  std::filesystem::path named;  // as the user gave it
  // The file of raw sectors to read: the image itself, the sheet's data track file, a CHD itself
  // (for a Patch) or its CD written out (for a Read).
  std::filesystem::path image;
  std::optional<CueDisc> cue;  // what the sheet says of the disc: the user's, or the CHD's CD's
  // The CHD's CD, written out for a Read; declared before `file`, which is closed first.
  std::unique_ptr<ChdFolder> chdCopy;
  // `image` opened read-only (with its links resolved, for a Patch), or why it could not be;
  // openImageSource always sets it.
  platform::OpenResult<ImageFile> file{platform::FileError("open", {}, "not opened yet")};

  // Device and inode (volume serial and file index on Windows) of the opened data file.
  platform::File::Identity identity() const { return file.value().file().identity(); }
};

// Resolves `path` for `purpose`. A sheet that cannot be used throws CueSheetError; one that cannot
// be read, platform::FileError; a CHD read without chdman, std::runtime_error with
// kChdmanMissingMessage; chdman's failure, ChdmanError. The data file's own failure to open is
// kept in `file`, for each front end to word.
ImageSource openImageSource(const std::filesystem::path& path, ImagePurpose purpose);

}  // namespace quill
