#pragma once
// A plain model of the patch run for tests to compare the program against: what the run writes
// where, worked out the simplest way, with no limits, no hardening and nothing shared with the
// program's decoder, entry application or file placement. Only the sector encoder and the layout
// constants are the program's own.
//
// The model is fed valid input. Where the input leaves the format (a record past its target, a
// read past the patch data, a chunk shorter than its header) it throws std::logic_error rather
// than guess.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/sector_layout.h"

namespace quill::test {

// Unpacks the compressed block that starts `blockOffset` bytes into the patch data. Bits past the
// end of the patch data read as 0.
std::vector<std::uint8_t> modelDecodeBlock(std::span<const std::uint8_t> patch, std::size_t blockOffset);

// The new contents that entry `entryIndex` gives the old contents, or nullopt when it leaves them
// unchanged.
std::optional<std::vector<std::uint8_t>> modelApplyEntry(std::span<const std::uint8_t> oldContents,
                                                         std::span<const std::uint8_t> patch,
                                                         std::size_t entryIndex);

struct ModelSector {
  std::array<std::uint8_t, kUserDataSize> userData;
  std::uint8_t submode;
};

struct ModelRun {
  std::map<std::uint32_t, ModelSector> written;  // sector number -> the run's last write there
};

// Every sector a completed run writes into this image with this patch. The image must pass the
// release checks; the model does not look at the checksums. Each read sees the run's writes made
// before it: the game files are read with the README, the rewritten root directory (sector 22),
// the cleared sectors 916..948 and the patched executable (sectors 28..914) already in place, but
// all of them before any is written back, so none sees another's new place. Every other sector
// reads as it was before the run.
ModelRun modelRun(const std::filesystem::path& image, std::span<const std::uint8_t> patch);

// Empty when `result` is exactly the original image with the model's writes encoded over it (the
// file grown where the writes reach past its end); otherwise the first difference, by sector.
std::string differenceFromModel(const std::filesystem::path& original, const std::filesystem::path& result,
                                const ModelRun& model);

}  // namespace quill::test
