// Writes a synthetic release-like image and a patch for it into a folder, so that a newcomer can
// watch a whole run without the game: `make demo`.

#include <cstdio>
#include <exception>

#include "support/folder_argument.h"
#include "support/sample_release.h"

int main(int argc, char** argv) {
  const auto arguments = quill::test::parseFolderArgument(
      argc, argv, "Writes a synthetic release-like image and a patch for it into FOLDER.");
  if (!arguments.folder) return arguments.exitStatus;
  try {
    const auto release = quill::test::writeSampleRelease(*arguments.folder);
    std::printf("%s\n%s\n", release.image.path.string().c_str(), release.patchPath.string().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
