#include "run/working_copy.h"

#include "platform/file.h"
#include "platform/path_text.h"

namespace quill {
namespace {

constexpr const char* kWorkingCopyMarker = ".quillmere-";

platform::File createBeside(const std::filesystem::path& image) {
  return platform::File::createUnique(image.parent_path(), WorkingCopy::namePrefix(image));
}

}  // namespace

std::string WorkingCopy::namePrefix(const std::filesystem::path& image) {
  return "." + platform::pathText(image.filename()) + kWorkingCopyMarker;
}

WorkingCopy::WorkingCopy(const std::filesystem::path& image, const platform::File& original)
    : image_(createBeside(image)) {
  path_ = image_.path();
  platform::File& file = image_.file();
  file.tryLockExclusive();  // a new name nobody else knows: the lock cannot be held elsewhere
  try {
    file.copyPermissionsFrom(original);
    isClone_ = file.cloneFrom(original);
    if (!isClone_) file.setLength(original.length());
  } catch (...) {
    // The first error is the one to report: a failure to remove the copy as well is left to the
    // next run on this image, which removes leftovers.
    try {
      platform::removeFile(path_);
    } catch (const platform::FileError&) {
    }
    throw;
  }
}

WorkingCopy::~WorkingCopy() {
  if (replaced_) return;
  try {
    platform::removeFile(path_);
  } catch (...) {
    // Best effort on the way out; the next run on this image removes it.
  }
}

void WorkingCopy::fillUnwritten(const platform::File& original, std::uint64_t length,
                                const std::function<void()>& betweenPieces) {
  if (isClone_) return;
  std::uint64_t next = 0;
  for (const ImageFile::ByteRange& written : image_.writtenRanges()) {
    if (written.begin >= length) break;
    if (written.begin > next) image_.file().copyRangeFrom(original, next, written.begin - next, betweenPieces);
    next = std::max(next, written.end);
  }
  if (next < length) image_.file().copyRangeFrom(original, next, length - next, betweenPieces);
}

void WorkingCopy::replace(const std::filesystem::path& image, const std::optional<std::filesystem::path>& keepOriginalAs) {
  if (image_.isOpen()) {
    image_.file().syncData();
  } else {
    platform::File(path_, platform::OpenMode::ReadWriteExisting).syncData();  // written by another program
  }
  if (keepOriginalAs) platform::createHardLink(image, *keepOriginalAs);
  platform::renameReplacing(path_, image);
  replaced_ = true;
  image_.close();
  platform::syncFolder(image.parent_path());
}

std::vector<std::filesystem::path> WorkingCopy::removeLeftovers(const std::filesystem::path& image) {
  std::vector<std::filesystem::path> removed;
  for (const auto& candidate : platform::filesStartingWith(image.parent_path(), namePrefix(image))) {
    auto file = platform::File::tryOpen(candidate, platform::OpenMode::ReadOnly);
    if (!file || !file->isRegularFile() || !file->tryLockExclusive()) continue;  // in use by a run
    platform::removeFile(candidate);
    removed.push_back(candidate);
  }
  return removed;
}

std::filesystem::path keptOriginalPath(const std::filesystem::path& image) {
  std::filesystem::path name = image.stem();
  name += ".orig";
  name += image.extension();
  return image.parent_path() / name;
}

}  // namespace quill
