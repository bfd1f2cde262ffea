#pragma once
// The patch header (bytes 0..20499) that "Patch info..." and `info` show: version and changelog
// texts, read from the file on its own.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "patch/patch_layout.h"
#include "platform/open_result.h"

namespace quill {

using PatchHeader = std::array<std::uint8_t, kPatchHeaderSize>;

// Reads the header, after judging from the fixed part (25084 bytes) and the records' first bytes
// alone that the file is a patch: a size between the fixed part and the largest patch file,
// every entry and the README record starting after the fixed
// part and inside the file, each entry of a known type, a whole-file entry's new size and the
// README block's stated length not negative. Nothing else of the file is read, and no more than
// the fixed part is held. The FileError of the open when the file cannot be opened; a file that
// is not a patch throws PatchDamagedError (what is wrong, and where); a read error throws
// platform::FileError.
platform::OpenResult<PatchHeader> readPatchHeader(const std::filesystem::path& path);

// "Tarnveil translation\nVersion %s\n\nChangelog:\n%s" with the header's two texts.
std::string patchInfoText(const PatchHeader& header);

}  // namespace quill
