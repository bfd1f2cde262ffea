#pragma once
// Checks a raw sector read back from an image: sync, address header, subheader, EDC and, for a
// Form 1 sector, the P and Q parity. The parity is judged by its syndromes (every code vector's
// two check sums vanish), with arithmetic of its own, so a fault of the encoder cannot hide here.

#include <cstdint>
#include <span>
#include <string_view>

#include "image/sector_layout.h"

namespace quill {

enum class SectorKind {
  Blank,  // every byte 0: a hole, or an area never written
  Form1,  // 2048 bytes of data, EDC and parity
  Form2,  // 2324 bytes of data (XA audio and video), an optional EDC
};

enum class SectorFault { None, Sync, Address, Mode, Subheader, Edc, Parity };

struct SectorVerdict {
  SectorKind kind;
  SectorFault fault;
  bool whole() const { return fault == SectorFault::None; }
};

std::string_view sectorFaultName(SectorFault fault);

// Judges the sector that should stand at `sectorNumber`.
SectorVerdict checkSector(std::span<const std::uint8_t, kRawSectorSize> sector, std::uint32_t sectorNumber);

}  // namespace quill
