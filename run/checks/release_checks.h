#pragma once
// The three release checks: checksums of known user data compared with the values of the one
// release of the game that patches are made for.

#include <array>
#include <cstdint>
#include <vector>

#include "image/image_file.h"
#include "run/disc/disc_layout.h"
#include "run/outcome/run_outcome.h"

namespace quill {

using RootDirectoryData = std::array<std::uint8_t, kUserDataSize>;

// Check 1: the checksum of sector 22's user data, which is left in `rootDirectory`. Passed
// (nothing) or BadSector22.
FailedCheck checkRootDirectory(ImageFile& image, RootDirectoryData& rootDirectory);
FailedCheck checkRootDirectory(ImageFile& image);

// Check 2: the sum, modulo 2^32, of the checksums of sectors 916..948, each started afresh.
// Passed or BadSectors916.
FailedCheck checkClearedSectors(ImageFile& image);

// Check 3: one checksum over the executable's user data, which is left in `executable`. Passed or
// BadExecutable.
FailedCheck checkExecutable(ImageFile& image, std::vector<std::uint8_t>& executable);

// What the three checks read, for the stages to use without reading it again.
struct ReleaseData {
  RootDirectoryData rootDirectory{};
  std::vector<std::uint8_t> executable;
};

// The three checks in their order: the first failure, or nothing when all three pass. Reads only;
// what they read is left in `data`.
FailedCheck checkRelease(ImageFile& image, ReleaseData& data);
FailedCheck checkRelease(ImageFile& image);

// True when the root directory lists README.PDF, as it does once an image is patched.
bool listsReadme(const RootDirectoryData& rootDirectory);

// Each check on its own, for a report that names every one that fails. Reads only.
struct ReleaseReport {
  FailedCheck rootDirectory;
  FailedCheck clearedSectors;
  FailedCheck executable;
  bool listsReadme;  // sector 22 already lists README.PDF: the image looks patched
  bool isRelease() const { return !rootDirectory && !clearedSectors && !executable; }
};
ReleaseReport inspectRelease(ImageFile& image);

}  // namespace quill
