#include "cli/verify_command.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "cli/exit_code.h"
#include "image/image_file.h"
#include "platform/file_error.h"
#include "run/checks/image_checks.h"
#include "run/checks/image_verification.h"
#include "run/checks/check_words.h"
#include "run/outcome/run_words.h"

namespace quill::cli {
namespace {

// The image the source opened for reading, or nothing once "Error: Cannot find or open original
// Iso." and the path with the system's reason are said.
ImageFile* openedImage(ImageSource& source) {
  if (!source.file) {
    std::fprintf(stderr, "%s: %s\n", kErrorCaption,
                 cannotOpenText(InputFile::Image, source.image, source.file.error().reason()).c_str());
    return nullptr;
  }
  return &*source.file;
}

}  // namespace

void printTracks(const ImageSource& source, std::uint64_t dataFileLength) {
  if (!source.cue) return;
  for (const std::string& line : describeTracks(*source.cue, dataFileLength / kRawSectorSize)) {
    std::printf("%s\n", line.c_str());
  }
}

int checkImageCommand(ImageSource& source) {
  ImageFile* image = openedImage(source);
  if (!image) return kExitFailure;
  printTracks(source, image->file().length());
  // The checks apply makes before its first write, all of them: "it can be patched" means apply
  // will not refuse the image.
  const ImageChecks checks = checkImage(*image);
  for (const std::string& line : releaseCheckLines(checks.release)) std::printf("%s\n", line.c_str());
  std::printf("%s\n", checkVerdict(checks, image->path()).c_str());
  return checks.problem() == ImageProblem::None ? kExitSuccess : kExitFailure;
}

int verifyImageCommand(ImageSource& source) {
  ImageFile* image = openedImage(source);
  if (!image) return kExitFailure;
  printTracks(source, image->file().length());
  const ImageVerification result =
      verifyImage(*image, {}, source.cue ? source.cue->dataTrackEnd() : std::nullopt);
  std::printf("Sectors: %llu (%llu Form 1, %llu Form 2, %llu blank)\n",
              static_cast<unsigned long long>(result.sectors), static_cast<unsigned long long>(result.form1),
              static_cast<unsigned long long>(result.form2), static_cast<unsigned long long>(result.blank));
  std::printf("Faulty sectors: %llu\n", static_cast<unsigned long long>(result.faultySectors));
  std::printf("File table faults: %llu\n", static_cast<unsigned long long>(result.tableFaults));
  for (const std::string& fault : result.faults) std::printf("  %s\n", fault.c_str());
  const std::size_t unlisted = result.faultySectors + result.tableFaults + (result.trailingBytes ? 1 : 0) +
                               (result.sectors == 0 ? 1 : 0) - result.faults.size();
  if (unlisted > 0) std::printf("  and %zu more\n", unlisted);
  if (result.sectorsPastGameData > 0) {
    std::printf("The image holds %llu %s past the game's data, from sector %llu, where a run writes README.PDF: an "
                "interrupted in-place run leaves such sectors, and the next run writes README.PDF there afresh.\n",
                static_cast<unsigned long long>(result.sectorsPastGameData),
                result.sectorsPastGameData == 1 ? "sector" : "sectors",
                static_cast<unsigned long long>(result.firstPastGameData));
  }
  // A journal names the run that left the image partly patched: said whatever its sectors say.
  if (const auto interrupted = quill::interruptedRunNotice(*image)) {
    std::printf("%s\n", interruptedRunVerdict(*interrupted).c_str());
    std::printf("The image is damaged.\n");
    return kExitFailure;
  }
  if (result.whole()) {
    std::printf("The image is whole.\n");
    return kExitSuccess;
  }
  std::printf("The image is damaged.\n");
  return kExitFailure;
}

}  // namespace quill::cli
