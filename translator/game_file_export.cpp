#include "translator/game_file_export.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "image/image_file.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "run/checks/file_table_verdict.h"
#include "run/disc/game_file_table.h"
#include "run/disc/disc_layout.h"
#include "run/patching/pending_file.h"
#include "translator/translation_folder.h"
#include "platform/path_text.h"

namespace quill {
namespace {

constexpr std::size_t kCopySectors = 32;

[[noreturn]] void outsideImage(const std::filesystem::path& imagePath, const std::string& what,
                               std::uint64_t firstSector, std::uint64_t endSector, std::uint64_t imageSectors) {
  throw TranslationError(TranslationProblem::TableOutsideImage,
                         "The image '" + platform::pathText(imagePath) + "' cannot be extracted: " + what + " (sectors " +
                             std::to_string(firstSector) + " to " + std::to_string(endSector - 1) +
                             ") lies past its end at sector " + std::to_string(imageSectors) +
                             ". Is it a whole raw image (2352-byte sectors) of the game?");
}

void requireInside(const std::filesystem::path& imagePath, const std::string& what, std::uint64_t firstSector,
                   std::uint64_t byteCount, std::uint64_t imageSectors) {
  const std::uint64_t end = firstSector + std::max<std::uint64_t>(sectorsForBytes(byteCount), 1);
  if (end > imageSectors) outsideImage(imagePath, what, firstSector, end, imageSectors);
}

// The table judged as every check judges it: the first fault refuses the extraction.
void checkTable(const std::filesystem::path& imagePath, const GameFileTable& table, std::uint64_t imageSectors,
                FileTableOrigin origin) {
  const FileTableVerdict verdict = judgeFileTable(table, imageSectors, origin);
  const std::string problem = verdict.problem(imageSectors);
  if (problem.empty()) return;
  throw TranslationError(TranslationProblem::TableOutsideImage,
                         "The image '" + platform::pathText(imagePath) + "' cannot be extracted: " +
                             (verdict.damaged() ? "its file table says " : "") + problem +
                             ". Is it a whole raw image (2352-byte sectors) of the game?");
}

// The folder as the user named it, without a trailing separator: "out/" names the entry "out",
// not what a link of that name points to.
std::filesystem::path withoutTrailingSeparator(std::filesystem::path folder) {
  while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

// Judged by the entry itself, never through a link: a symbolic link, a file, a FIFO or a device
// where the folder belongs is refused, and nothing is opened, so nothing can wait.
void requireUsableFolder(const std::filesystem::path& folder, ExistingFiles existing) {
  const platform::PathKind kind = platform::pathKind(folder, platform::Links::DoNotFollow);
  if (kind == platform::PathKind::Missing) {
    platform::createFolders(folder);
    return;
  }
  if (kind != platform::PathKind::Folder) {
    throw platform::FileError("extract into", folder,
                              "it is " + entryKindName(platform::entryType(folder, platform::Links::DoNotFollow)) +
                                  ", not a folder");
  }
  const bool empty = platform::folderIsEmpty(folder);
  if (!empty && existing == ExistingFiles::Refuse) {
    throw TranslationError(TranslationProblem::FolderNotEmpty,
                           "The folder '" + platform::pathText(folder) +
                               "' is not empty. Choose an empty or new folder, or use --force to replace the "
                               "files of an earlier extraction in it.");
  }
}

// The hidden names under which the files are written before they take their own.
constexpr const char* kPendingPrefix = ".quillmere-extract-";

// The path of a file the extraction writes: always a plain name directly inside the folder.
std::filesystem::path fileInFolder(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path relative = platform::pathFromText(name);
  if (name.empty() || name == "." || name == ".." || relative.has_parent_path() || relative.has_root_path()) {
    throw TranslationError(TranslationProblem::TableOutsideImage,
                           "The name '" + name + "' would lead out of the folder '" + platform::pathText(folder) + "'.");
  }
  return folder / relative;
}

// Writes one file of the folder: under a temporary name first, renamed over whatever has the
// name (an earlier file, a symbolic link planted there) only once it is whole.
template <typename WriteContents>
void writeInFolder(const std::filesystem::path& folder, const std::string& name, WriteContents writeContents) {
  PendingFile pending(fileInFolder(folder, name), kPendingPrefix);
  writeContents(pending.file());
  pending.commit();
}

// Copies `size` bytes of user data from `firstSector` on into the file, a few sectors at a time.
std::uint64_t copyOut(ImageFile& image, std::uint32_t firstSector, std::uint64_t size, platform::File& out) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopySectors * kUserDataSize)));
  image.seekToSector(firstSector);
  for (std::uint64_t left = size; left > 0;) {
    // Whole sectors until the last piece, so each read goes on where the one before ended.
    const std::span<std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
    image.readUserData(piece);
    out.write(piece);
    left -= piece.size();
  }
  return size;
}

}  // namespace

ExportSummary exportGameFiles(const std::filesystem::path& imagePath, const std::filesystem::path& folderAsGiven,
                              ExistingFiles existing, const platform::CancelToken* cancel) {
  ImageFile image(imagePath, ImageAccess::ReadOnly);
  const std::uint64_t imageSectors = image.file().length() / kRawSectorSize;
  requireInside(imagePath, "the game's file table", kGameFileTableSector, kGameFileTableSize, imageSectors);
  requireInside(imagePath, "the executable " + std::string(kExecutableFileName), kExecutableSector, kExecutableSize,
                imageSectors);
  const GameFileTable table = readGameFileTable(image);
  RootDirectoryData root{};
  image.seekToSector(kRootDirectorySector);
  image.readUserData(root);
  checkTable(imagePath, table, imageSectors, fileTableOriginOf(root));
  const std::filesystem::path folder = withoutTrailingSeparator(folderAsGiven);
  requireUsableFolder(folder, existing);
  const std::vector<std::string> passedOver = PendingFile::removeLeftovers(folder, kPendingPrefix).passedOver;

  ExportSummary summary{0, 0, passedOver};
  writeInFolder(folder, kExecutableFileName, [&](platform::File& out) {
    summary.byteCount += copyOut(image, kExecutableSector, kExecutableSize, out);
  });
  ++summary.fileCount;
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    if (cancel && cancel->requested()) {
      throw TranslationError(TranslationProblem::Cancelled,
                             "Cancelled. The files written so far are whole, but the folder has no " +
                                 std::string(kManifestFileName) + ": extract again to finish it.");
    }
    writeInFolder(folder, gameFileName(i), [&](platform::File& out) {
      summary.byteCount += copyOut(image, table[i].lba, static_cast<std::uint64_t>(table[i].size), out);
    });
    ++summary.fileCount;
  }
  platform::syncFolder(folder);  // the game files' entries, before the manifest says the folder is whole
  const std::string manifest = manifestText(table);
  writeInFolder(folder, kManifestFileName, [&](platform::File& out) {
    out.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()));
    out.syncData();
  });
  platform::syncFolder(folder);
  return summary;
}

}  // namespace quill
