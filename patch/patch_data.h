#pragma once
// The whole patch file in one owned buffer, read in place by offsets from its first byte.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/open_result.h"

namespace quill {

class PatchData {
 public:
  PatchData() = default;
  explicit PatchData(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The largest patch file loaded: its length is a signed 32-bit value, so a file of 2 GiB or more
// is no patch. A real one is well under 1 MiB (a translation's changed text and its README), but
// nothing in the format makes a larger one less valid: records may repeat themselves, and the
// README may fill every sector after the game's data.
constexpr std::uint64_t kMaxPatchFileSize = std::numeric_limits<std::int32_t>::max();

// Reads the whole file; the FileError of the open when it cannot be opened. A file above
// kMaxPatchFileSize is refused before a byte of it is read, and a read error throws
// platform::FileError.
platform::OpenResult<PatchData> loadPatchData(const std::filesystem::path& path);

// Where the README lies: the size its directory record states, and its compressed block.
struct ReadmeRecord {
  std::uint32_t readmeSize;
  std::size_t blockOffset;  // offset of the CompressedBlock in the patch data
};

// Accessors of the fixed part. Each throws PatchDamagedError when the patch is too short.
std::string versionText(const PatchData& patch);
std::string changelogText(const PatchData& patch);
std::uint32_t entryOffset(const PatchData& patch, std::size_t entryIndex);
std::uint32_t readmeOffset(const PatchData& patch);
ReadmeRecord readmeRecord(const PatchData& patch);

// Checks that the data has the layout of a patch file at all: the fixed part whole, every entry
// and the README record starting inside the file. Throws PatchDamagedError with what is wrong.
void checkPatchLayout(const PatchData& patch);

}  // namespace quill
