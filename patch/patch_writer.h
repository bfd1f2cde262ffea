#pragma once
// Lays out a whole patch file (*.qpf): the version and changelog texts, the table of 1145 entry
// offsets, the entries, and the README record with its compressed contents.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "patch/patch_data.h"
#include "patch/patch_layout.h"

namespace quill {

// Each text field ends with a zero character inside it.
constexpr std::size_t kMaxVersionTextUnits = kVersionTextSize / 2 - 1;      // 7
constexpr std::size_t kMaxChangelogTextUnits = kChangelogTextSize / 2 - 1;  // 10239

struct PatchFileParts {
  std::u16string version;
  std::u16string changelog;
  // Entry k's bytes, type byte first; an empty one is written as NoChange.
  std::array<std::vector<std::uint8_t>, kEntryCount> entries;
  std::span<const std::uint8_t> readme;  // README.PDF's contents, compressed here
};

// The file's bytes. Entries that are NoChange share one byte. Throws std::length_error when a
// text is longer than its field allows, holds a zero character, or when the README or the whole
// file is larger than the format allows; the message says which.
std::vector<std::uint8_t> layOutPatchFile(const PatchFileParts& parts);

}  // namespace quill
