#include "run/patching/replacement_copy.h"

#include "platform/file.h"
#include "platform/path_text.h"
#include "run/outcome/run_error.h"

namespace quill {
namespace {

// On the way out of a failure that is already being reported: that failure is the one the user
// needs, and the next run removes what is left.
void removeQuietly(const std::filesystem::path& path) {
  try {
    platform::removeFile(path);
  } catch (const platform::FileError&) {
  }
}

constexpr const char* kReplacementCopyMarker = ".quillmere-";

platform::File createBeside(const std::filesystem::path& image) {
  return platform::File::createUnique(image.parent_path(), ReplacementCopy::namePrefix(image));
}

}  // namespace

std::string ReplacementCopy::namePrefix(const std::filesystem::path& image) {
  return "." + platform::pathText(image.filename()) + kReplacementCopyMarker;
}

ReplacementCopy::ReplacementCopy(const std::filesystem::path& image, const platform::File& original)
    : image_(createBeside(image)) {
  path_ = image_.path();
  platform::File& file = image_.file();
  file.tryLockExclusive();  // a new name nobody else knows: the lock cannot be held elsewhere
  try {
    file.copyPermissionsFrom(original);
    isClone_ = file.cloneFrom(original);
  } catch (const platform::FileError&) {
    removeQuietly(path_);
    throw;
  }
}

void ReplacementCopy::reserve(std::uint64_t length) {
  if (!isClone_) image_.file().setLength(length);
}

std::optional<std::string> ReplacementCopy::whyNoSecondName() {
  // The probe has the working copy's prefix, so a run killed here leaves a leftover that the
  // next run removes like the copy itself.
  std::filesystem::path probe = path_;
  probe += "-link";
  try {
    platform::createHardLink(path_, probe);
  } catch (const platform::FileError& error) {
    return error.reason();
  }
  platform::removeFile(probe);
  return std::nullopt;
}

ReplacementCopy::~ReplacementCopy() {
  if (replaced_) return;
  try {
    platform::removeFile(path_);
  } catch (...) {
    // Best effort on the way out; the next run on this image removes it.
  }
}

void ReplacementCopy::fillUnwritten(const platform::File& original, std::uint64_t length, const ByteRanges& copiedAlready,
                                const std::function<void()>& betweenPieces) {
  if (isClone_) return;
  ByteRanges done = image_.writtenRanges();
  done.insert(done.end(), copiedAlready.begin(), copiedAlready.end());
  for (const auto& range : rangesNotIn(0, length, mergedRanges(std::move(done)))) {
    image_.file().copyRangeFrom(original, range.begin, range.end - range.begin, betweenPieces);
  }
}

void ReplacementCopy::replace(const std::filesystem::path& image, const std::optional<std::filesystem::path>& keepOriginalAs) {
  if (image_.isOpen()) {
    image_.file().syncData();
  } else {
    platform::File(path_, platform::OpenMode::ReadWriteExisting).syncData();  // written by another program
  }
  if (keepOriginalAs) platform::createHardLink(image, *keepOriginalAs);
  try {
    platform::renameReplacing(path_, image);
  } catch (const platform::FileError&) {
    // The image keeps its name and its bytes; its second name goes again, so that a retry does
    // not find the name taken. The rename's error is the one reported.
    if (keepOriginalAs) removeQuietly(*keepOriginalAs);
    throw;
  }
  replaced_ = true;
  // From here the image is the patched result: a failure now leaves it patched, only not
  // confirmed on the disk, and says so.
  try {
    image_.close();
    platform::syncFolder(image.parent_path());
  } catch (const platform::FileError& error) {
    throw RunError(RunResultKind::PatchedUnconfirmed, error.what());
  }
}

std::optional<std::filesystem::path> removeLeftoverKeptName(const std::filesystem::path& image,
                                                            const platform::File& imageFile) {
  const std::filesystem::path kept = keptOriginalPath(image);
  auto file = platform::File::tryOpen(kept, platform::OpenMode::ReadOnly);
  if (!file || !file->isRegularFile() || file->identity() != imageFile.identity()) return std::nullopt;
  file->close();
  platform::removeFile(kept);
  return kept;
}

platform::LeftoverSweep ReplacementCopy::removeLeftovers(const std::filesystem::path& image) {
  return platform::removeUnlockedLeftovers(image.parent_path(), namePrefix(image));
}

std::filesystem::path keptOriginalPath(const std::filesystem::path& image) {
  std::filesystem::path name = image.stem();
  name += ".orig";
  name += image.extension();
  return image.parent_path() / name;
}

}  // namespace quill
