/*
 * Loads a patch file into memory and reads its fixed fields: the version and changelog texts, the
 * entry offset table and the README record. Every read goes through a PatchCursor, so a field
 * outside the data throws PatchDamagedError with an offset. checkPatchLayout runs the checks that
 * need no unpacking: the file's size, each entry's start and the README record's eight bytes.
 */
#include "patch/patch_data.h"

#include <string>

#include "patch/patch_cursor.h"
#include "patch/patch_error.h"
#include "patch/patch_layout.h"
#include "patch/utf16_text.h"
#include "platform/file.h"

namespace quill {

platform::OpenResult<PatchData> loadPatchData(const std::filesystem::path& path) {
  auto file = platform::File::tryOpen(path, platform::OpenMode::ReadOnly);
  // A file that cannot be opened comes back as the error value; one that opens but is too long or
  // reads short throws FileError instead.
  if (!file) return file.error();
  const std::uint64_t length = file->length();
  if (length > kMaxPatchFileSize) {
    throw platform::FileError("load", path,
                              "it is " + std::to_string(length) + " bytes long, above the limit of " +
                                  std::to_string(kMaxPatchFileSize) + " bytes for a patch file");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  const std::size_t count = file->read(bytes);
  if (count != bytes.size()) throw platform::FileError("read", path, "the file ended early");
  file->close();
  return PatchData(std::move(bytes));
}

std::string versionText(const PatchData& patch) {
  PatchCursor cursor(patch.bytes(), kVersionTextOffset);
  return utf16leFieldToUtf8(cursor.take(kVersionTextSize, "the version text"));
}

std::string changelogText(const PatchData& patch) {
  PatchCursor cursor(patch.bytes(), kChangelogTextOffset);
  return utf16leFieldToUtf8(cursor.take(kChangelogTextSize, "the changelog text"));
}

std::uint32_t entryOffset(const PatchData& patch, std::size_t entryIndex) {
  if (entryIndex >= kEntryCount) {
    throw PatchDamagedError("entry " + std::to_string(entryIndex) + " does not exist",
                            kEntryOffsetsOffset);
  }
  // Each slot of the offset table is 4 bytes, so entry 3 is read at kEntryOffsetsOffset + 12.
  PatchCursor cursor(patch.bytes(), kEntryOffsetsOffset + 4 * entryIndex);
  return cursor.u32("the offset of entry " + std::to_string(entryIndex));
}

std::uint32_t readmeOffset(const PatchData& patch) {
  PatchCursor cursor(patch.bytes(), kReadmeOffsetOffset);
  return cursor.u32("the README offset");
}

ReadmeRecord readmeRecord(const PatchData& patch) {
  const std::uint32_t offset = readmeOffset(patch);
  PatchCursor cursor(patch.bytes(), offset);
  const std::uint32_t size = cursor.u32("the README record");
  cursor.skip(4, "the README record");
  // The offset is widened before the add, so the block's position is summed in size_t rather than
  // in 32 bits.
  return ReadmeRecord{size, static_cast<std::size_t>(offset) + kReadmeBlockOffsetInRecord};
}

void checkPatchLayout(const PatchData& patch) {
  // Checked first, so a short file is reported as a whole rather than through whichever field
  // fails.
  if (patch.size() < kPatchFixedPartSize) {
    throw PatchDamagedError("the file is shorter than its fixed part of " + std::to_string(kPatchFixedPartSize) + " bytes",
                            patch.size());
  }
  for (std::size_t entry = 0; entry < kEntryCount; ++entry) {
    // Only where each entry starts is checked here, not how far it reaches.
    if (entryOffset(patch, entry) >= patch.size()) {
      throw PatchDamagedError("entry " + std::to_string(entry) + " starts past the end of the file",
                              kEntryOffsetsOffset + 4 * entry);
    }
  }
  // Called only for its checks: it throws if the README offset or the record's eight bytes at it
  // lie outside the data.
  readmeRecord(patch);
}

}  // namespace quill
