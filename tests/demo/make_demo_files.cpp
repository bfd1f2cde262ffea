// Writes a synthetic release-like image and a patch for it into a folder, so that a newcomer can
// watch a whole run without the game: `make demo`.

#include <cstdio>
#include <exception>

#include "support/sample_release.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const auto release = quill::test::writeSampleRelease(argv[1]);
    std::printf("%s\n%s\n", release.image.path.string().c_str(), release.patchPath.string().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
