/*
 * Works out an image's format from its file name, builds file-chooser filters, and opens the image
 * a user named. openImageSource picks the format by name suffix. A CHD opened for reading has its
 * CD written out by chdman into a ChdFolder, whose cue sheet is then read. A cue sheet is read as
 * it stands. When a sheet was read, its data file becomes the image that is opened. A failure to
 * open that data file is returned in `file` rather than thrown.
 */
#include "run/source/image_source.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/file.h"
#include "platform/path_text.h"
#include "run/source/chdman.h"
#include "run/in_place/run_journal.h"

namespace quill {
namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// For kPatchName this gives "Quillmere patch files (*.qpf)|*.qpf;*.QPF|". The trailing bar
// separates it from the next entry.
std::string chooserEntry(const FileNameKind& kind) {
  const std::string pattern = "*" + std::string(kind.extension);
  return std::string(kind.description) + " (" + pattern + ")|" + pattern + ";" + upperCase(pattern) + "|";
}

constexpr std::string_view kEveryFileEntry = "All files (*.*)|*";

// The CHD's CD written out by chdman for reading; the folders of killed runs go first.
std::unique_ptr<ChdFolder> writeOutChd(const std::filesystem::path& chd) {
  const std::optional<Chdman> chdman = Chdman::find();
  if (!chdman) throw std::runtime_error(kChdmanMissingMessage);
  RunFolder::removeLeftovers(journalNeedsFolder);
  auto folder = std::make_unique<ChdFolder>();
  // An empty watch: nothing can cancel the extraction, and no progress is reported.
  chdman->extractCd(chd, folder->sheet(), folder->image(), ChdmanWatch{});
  return folder;
}

platform::OpenResult<ImageFile> openDataFile(const std::filesystem::path& image, ImagePurpose purpose) {
  try {
    // Only reading keeps the path as given and accepts a drive. A Patch opens the resolved path,
    // because the run renames over that file.
    if (purpose == ImagePurpose::Read) return ImageFile(image, ImageAccess::ReadOnlyOrDrive);
    return ImageFile(platform::resolvedPath(image), ImageAccess::ReadOnly);
  } catch (const platform::FileError& error) {
    return error;
  }
}

}  // namespace

bool hasExtension(const std::filesystem::path& path, std::string_view extension) {
  // Only the file name is lower-cased, so `extension` must already be lower case. For example,
  // "GAME.BIN" becomes "game.bin", which matches ".bin".
  const std::string name = lowerCase(platform::pathText(path.filename()));
  return name.ends_with(extension);
}

ImageFormat imageFormatOf(const std::filesystem::path& path) {
  // The first listed match wins. A name matching none, such as "disc.iso", is a RawImage.
  for (const ImageName& kind : kImageNames) {
    if (hasExtension(path, kind.name.extension)) return kind.format;
  }
  return ImageFormat::RawImage;
}

bool hasImageName(const std::filesystem::path& path) {
  return std::any_of(kImageNames.begin(), kImageNames.end(),
                     [&](const ImageName& kind) { return hasExtension(path, kind.name.extension); });
}

bool hasPatchName(const std::filesystem::path& path) { return hasExtension(path, kPatchName.extension); }

std::string imageChooserFilter() {
  // First every kind of image at once, so that whichever a player has is shown at the start; then
  // each kind alone, and every file.
  std::string shown;
  std::string patterns;
  for (const ImageName& kind : kImageNames) {
    const std::string pattern = "*" + std::string(kind.name.extension);
    shown += (shown.empty() ? "" : ";") + pattern;
    patterns += (patterns.empty() ? "" : ";") + pattern + ";" + upperCase(pattern);
  }
  // For example "Disc images (*.bin;*.img;*.cue;*.chd)|*.bin;*.BIN;*.img;*.IMG;…|". The label
  // shows lower case only, while the patterns match both cases.
  std::string filter = "Disc images (" + shown + ")|" + patterns + "|";
  for (const ImageName& kind : kImageNames) filter += chooserEntry(kind.name);
  return filter + std::string(kEveryFileEntry);
}

std::string patchChooserFilter() { return chooserEntry(kPatchName) + std::string(kEveryFileEntry); }

ImageSource openImageSource(const std::filesystem::path& path, ImagePurpose purpose) {
  ImageSource source;
  source.format = imageFormatOf(path);
  source.named = path;
  source.image = path;
  // A CHD opened for Patch is not run through chdman here; the CHD itself stays `image`.
  if (source.format == ImageFormat::Chd && purpose == ImagePurpose::Read) {
    source.chdCopy = writeOutChd(path);
    source.cue = readCueSheet(source.chdCopy->sheet());
  } else if (source.format == ImageFormat::CueSheet) {
    source.cue = readCueSheet(path);
  }
  // For a CHD this data file lies inside chdCopy's folder.
  if (source.cue) source.image = source.cue->dataFile;
  source.file = openDataFile(source.image, purpose);
  return source;
}

}  // namespace quill
