/*
 * Reads three fixed regions of the image and compares a checksum of each with a stored constant:
 * sector 22's user data, sectors 916..948, and the executable's sectors. Each check seeks to its
 * own sector before reading, so none depends on where an earlier read left the image. checkRelease
 * stops at the first failure, while inspectRelease runs all three and also records whether sector
 * 22 lists README.PDF.
 */
#include "run/checks/release_checks.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "image/sector_checksum.h"

namespace quill {

// Sector 22's bytes stay in rootDirectory even when the checksum differs, so a caller can still
// search them for README.PDF.
FailedCheck checkRootDirectory(ImageFile& image, RootDirectoryData& rootDirectory) {
  image.seekToSector(kRootDirectorySector);
  image.readUserData(rootDirectory);
  if (sectorChecksum(rootDirectory) != kRootDirectoryChecksum) return RunOutcome::BadSector22;
  return std::nullopt;
}

FailedCheck checkRootDirectory(ImageFile& image) {
  RootDirectoryData rootDirectory;
  return checkRootDirectory(image, rootDirectory);
}

FailedCheck checkClearedSectors(ImageFile& image) {
  // Read with one call, judged a sector at a time.
  std::vector<std::uint8_t> userData(std::size_t{kClearedSectorCount} * kUserDataSize);
  image.seekToSector(kClearedFirstSector);
  image.readUserData(userData);
  std::uint32_t sum = 0;  // unsigned: the sum wraps modulo 2^32
  // Each subspan is one sector's user data, so the loop takes 33 separate checksums and adds them,
  // rather than taking one checksum over all 33 sectors.
  for (std::size_t offset = 0; offset < userData.size(); offset += kUserDataSize) {
    sum += sectorChecksum(std::span<const std::uint8_t>(userData).subspan(offset, kUserDataSize));
  }
  if (sum != kClearedChecksumSum) return RunOutcome::BadSectors916;
  return std::nullopt;
}

FailedCheck checkExecutable(ImageFile& image, std::vector<std::uint8_t>& executable) {
  executable.resize(kExecutableSize);
  image.seekToSector(kExecutableSector);
  image.readUserData(executable);
  if (sectorChecksum(executable) != kExecutableChecksum) return RunOutcome::BadExecutable;
  return std::nullopt;
}

// Stops at the first failure. On BadSector22 the other two regions are never read, and
// data.executable keeps whatever it held before.
FailedCheck checkRelease(ImageFile& image, ReleaseData& data) {
  if (FailedCheck failed = checkRootDirectory(image, data.rootDirectory)) return failed;
  if (FailedCheck failed = checkClearedSectors(image)) return failed;
  return checkExecutable(image, data.executable);
}

FailedCheck checkRelease(ImageFile& image) {
  ReleaseData data;
  return checkRelease(image, data);
}

// Unlike checkRelease, all three checks run whatever the earlier ones found. The bytes read are
// dropped and only the verdicts are kept, with listsReadme judged on sector 22 even when its
// checksum fails.
ReleaseReport inspectRelease(ImageFile& image) {
  ReleaseReport report{};
  RootDirectoryData rootDirectory;
  report.rootDirectory = checkRootDirectory(image, rootDirectory);
  report.clearedSectors = checkClearedSectors(image);
  std::vector<std::uint8_t> executable;
  report.executable = checkExecutable(image, executable);

  report.listsReadme = listsReadme(rootDirectory);
  return report;
}

// A plain byte search across the whole sector rather than a walk of directory records, so
// "README.PDF;1" matches wherever it occurs.
bool listsReadme(const RootDirectoryData& rootDirectory) {
  return std::search(rootDirectory.begin(), rootDirectory.end(), kReadmeIdentifier.begin(), kReadmeIdentifier.end()) !=
         rootDirectory.end();
}

}  // namespace quill
