// Writes a full-size synthetic release-like image and a patch for it: the whole-run benchmark's input.

#include <cstdio>
#include <exception>

#include "support/folder_argument.h"
#include "support/full_release.h"

int main(int argc, char** argv) {
  const auto arguments = quill::test::parseFolderArgument(
      argc, argv,
      "Writes a full-size synthetic release-like image and a patch for it into FOLDER "
      "(image.bin, patch.qpf): the whole-run benchmark's input.");
  if (!arguments.folder) return arguments.exitStatus;
  try {
    std::printf("%zu of the game files changed\n", quill::test::writeFullRelease(*arguments.folder));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
