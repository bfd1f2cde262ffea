#pragma once
// The second stage: the executable, then every numbered game file out, patched, and back in.

#include <cstddef>
#include <cstdint>

#include "image/image_file.h"
#include "patch/patch_data.h"
#include "run/run_outcome.h"
#include "run/run_view.h"

namespace quill {

// Files 0 and 142..160 stay where they are, untouched and unread.
constexpr std::size_t kFirstStayingFile = 142;
constexpr std::size_t kLastStayingFile = 160;
constexpr bool isMovedGameFile(std::size_t index) {
  return index != 0 && (index < kFirstStayingFile || index > kLastStayingFile);
}

// Files 1..141 are written back from this sector, files 161..1143 from the second one.
constexpr std::uint32_t kFirstGroupSector = 29'069;
constexpr std::size_t kSecondGroupFirstFile = 161;
constexpr std::uint32_t kSecondGroupSector = 202'494;

// Larger (and empty) files are copied unchanged and their entries never applied.
constexpr std::int32_t kMaxPatchedFileSize = 2'975'744;  // 1453 sectors
constexpr bool isPatchedGameFileSize(std::int32_t size) {
  return size > 0 && size <= kMaxPatchedFileSize;
}

// Game file i is patched with entry i + 1; entry 0 is the executable.
constexpr std::size_t patchEntryForGameFile(std::size_t index) { return index + 1; }

RunOutcome patchGameFiles(ImageFile& image, const PatchData& patch, RunView& view);

}  // namespace quill
