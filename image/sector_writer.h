#pragma once
// Writes a run of bytes, from memory or from a file, as consecutive encoded sectors: 2048 bytes
// a sector, the last piece padded with zeros. Every sector carries submode 0x08 (Data) but the
// last, which carries 0x89 (End of File, Data, End of Record).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "image/image_file.h"
#include "image/sector_encoder.h"

namespace quill {

// Positions the image at firstSector (even for an empty source) and writes the source there.
// The image is left at the start of sector firstSector + sectorsForBytes(source.size()).
// Throws SectorNumberError, before positioning or writing anything, when the run would reach past
// the last addressable sector; the image's own errors pass through. The sectors are encoded by
// `encoder` (a benchmark names its path; everyone else takes the fastest).
void writeBufferAsSectors(ImageFile& image, std::uint32_t firstSector, std::span<const std::uint8_t> source,
                          const SectorEncoder& encoder = SectorEncoder());

// The same for `length` bytes that `fill` delivers in order, a piece at a time (each piece a
// whole number of sectors' user data but the last): for sources too large to hold at once.
void writeSectorsFrom(ImageFile& image, std::uint32_t firstSector, std::uint64_t length,
                      const std::function<void(std::span<std::uint8_t> piece)>& fill,
                      const SectorEncoder& encoder = SectorEncoder());

enum class FileWriteResult { Written, CannotOpen };

// The same for the contents of a file. CannotOpen leaves the image untouched and unpositioned. A
// file that delivers fewer bytes than its measured length gives a platform::FileError.
FileWriteResult writeFileAsSectors(ImageFile& image, std::uint32_t firstSector,
                                   const std::filesystem::path& path);

}  // namespace quill
