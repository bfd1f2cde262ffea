#include "patch/patch_header.h"

#include "patch/utf16_text.h"
#include "platform/file.h"

namespace quill {

platform::OpenResult<PatchHeader> readPatchHeader(const std::filesystem::path& path) {
  auto file = platform::File::tryOpen(path, platform::OpenMode::ReadOnly);
  if (!file) return file.error();
  PatchHeader header{};
  file->read(header);
  file->close();
  return header;
}

std::string patchInfoText(const PatchHeader& header) {
  const std::span<const std::uint8_t> bytes(header);
  return "Tarnveil translation\nVersion " +
         utf16leFieldToUtf8(bytes.subspan(kVersionTextOffset, kVersionTextSize)) +
         "\n\nChangelog:\n" +
         utf16leFieldToUtf8(bytes.subspan(kChangelogTextOffset, kChangelogTextSize));
}

}  // namespace quill
