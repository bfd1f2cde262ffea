/*
 * Extracts the executable and every game file of a raw image into a folder. exportGameFiles first
 * checks that the file table and the executable lie inside the image, then that the table passes
 * judgeFileTable, then that the folder can be used, all before any file is created. It then copies
 * each file's sectors a buffer at a time and writes the manifest last, between two folder syncs.
 */
#include "run/game_file_export.h"

#include <algorithm>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "run/file_table_verdict.h"
#include "run/game_file_table.h"
#include "run/disc_layout.h"
#include "run/translation_folder.h"
#include "platform/path_text.h"

namespace quill {
namespace {

// Bounds the copy buffer to this many sectors' user data, however large a file is.
constexpr std::size_t kCopySectors = 32;

std::uint64_t sectorsInImage(const std::filesystem::path& imagePath) {
  platform::File file(imagePath, platform::OpenMode::ReadOnly);
  // Integer division, so a trailing partial raw sector is not counted as part of the image.
  return file.length() / kRawSectorSize;
}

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
  // At least one sector, so even a zero-length area must start inside the image. The table's 9152
  // bytes from sector 23 span sectors 23 to 27 and give an end of 28.
  const std::uint64_t end = firstSector + std::max<std::uint64_t>(sectorsForBytes(byteCount), 1);
  // end is exclusive, so end equal to imageSectors still lies inside.
  if (end > imageSectors) outsideImage(imagePath, what, firstSector, end, imageSectors);
}

// The table judged as every check judges it: the first fault refuses the extraction.
void checkTable(const std::filesystem::path& imagePath, const GameFileTable& table, std::uint64_t imageSectors) {
  const FileTableVerdict verdict = judgeFileTable(table, imageSectors);
  const std::string problem = verdict.problem(imageSectors);
  // An empty problem text means the table passes every check.
  if (problem.empty()) return;
  throw TranslationError(TranslationProblem::TableOutsideImage,
                         "The image '" + platform::pathText(imagePath) + "' cannot be extracted: " +
                             (verdict.damaged() ? "its file table says " : "") + problem +
                             ". Is it a whole raw image (2352-byte sectors) of the game?");
}

void requireUsableFolder(const std::filesystem::path& folder, ExistingFiles existing) {
  const platform::PathKind kind = platform::pathKind(folder);
  if (kind == platform::PathKind::Missing) {
    // A missing folder is created with its parents and needs no emptiness check.
    platform::createFolders(folder);
    return;
  }
  if (kind != platform::PathKind::Folder) throw platform::FileError("extract into", folder, "it is not a folder");
  const bool empty = platform::folderIsEmpty(folder);
  // With Replace, a folder that holds files is used as it is.
  if (!empty && existing == ExistingFiles::Refuse) {
    throw TranslationError(TranslationProblem::FolderNotEmpty,
                           "The folder '" + platform::pathText(folder) +
                               "' is not empty. Choose an empty or new folder, or use --force to replace the "
                               "files of an earlier extraction in it.");
  }
}

// Copies `size` bytes of user data from `firstSector` on into a new file, a few sectors at a time.
std::uint64_t copyOut(ImageFile& image, std::uint32_t firstSector, std::uint64_t size, const std::filesystem::path& path) {
  platform::File out(path, platform::OpenMode::CreateWrite);
  // A file smaller than the buffer limit gets a buffer of its own size. A zero-size file gets an
  // empty buffer, the loop never runs, and the file is left empty.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopySectors * kUserDataSize)));
  image.seekToSector(firstSector);
  for (std::uint64_t left = size; left > 0;) {
    // Whole sectors until the last piece, so each read goes on where the one before ended.
    const std::span<std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
    image.readUserData(piece);
    out.write(piece);
    left -= piece.size();
  }
  out.close();
  // Gives the requested size, which the summary adds up.
  return size;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  platform::File out(path, platform::OpenMode::CreateWrite);
  out.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // The manifest's bytes are flushed before the close, so the final folder sync makes a finished
  // manifest visible.
  out.syncData();
  out.close();
}

}  // namespace

ExportSummary exportGameFiles(const std::filesystem::path& imagePath, const std::filesystem::path& folder,
                              ExistingFiles existing) {
  ImageFile image(imagePath, ImageAccess::ReadOnly);
  const std::uint64_t imageSectors = sectorsInImage(imagePath);
  // Both fixed areas are checked before the table is read from the image.
  requireInside(imagePath, "the game's file table", kGameFileTableSector, kGameFileTableSize, imageSectors);
  requireInside(imagePath, "the executable " + std::string(kExecutableFileName), kExecutableSector, kExecutableSize,
                imageSectors);
  const GameFileTable table = readGameFileTable(image);
  checkTable(imagePath, table, imageSectors);
  // The folder is touched only after every check on the image has passed, so a refused image
  // leaves no folder behind.
  requireUsableFolder(folder, existing);

  ExportSummary summary{0, 0};
  // The executable counts as one file in the summary.
  summary.byteCount += copyOut(image, kExecutableSector, kExecutableSize, folder / kExecutableFileName);
  ++summary.fileCount;
  for (std::size_t i = 0; i < kGameFileCount; ++i) {
    // Every table entry, index 0 included, is copied from the sector its entry gives.
    summary.byteCount += copyOut(image, table[i].lba, static_cast<std::uint64_t>(table[i].size), folder / gameFileName(i));
    ++summary.fileCount;
  }
  platform::syncFolder(folder);  // the game files' entries, before the manifest says the folder is whole
  writeText(folder / kManifestFileName, manifestText(table));
  // Makes the manifest's own folder entry durable.
  platform::syncFolder(folder);
  return summary;
}

}  // namespace quill
