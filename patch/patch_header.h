#pragma once
// The patch header (bytes 0..20499) that "Patch info..." shows: version and changelog texts.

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

// Reads the first 20500 bytes of the file; a shorter file reads as if zero-extended. The FileError
// of the open when the file cannot be opened for reading; a read error throws platform::FileError.
platform::OpenResult<PatchHeader> readPatchHeader(const std::filesystem::path& path);

// "Tarnveil translation\nVersion %s\n\nChangelog:\n%s" with the header's two texts.
std::string patchInfoText(const PatchHeader& header);

}  // namespace quill
