#pragma once

#include <filesystem>
#include <string>

#include "run/source/image_source.h"

namespace quill::cli {

// The image commands that read and never write: check and verify. Both open the image the same
// way and say in the same words when it cannot be opened.

// `check IMAGE`: the checks apply makes before its first write, each release check on its line,
// then whether apply would accept the image. Exit 0 only when it would.
int checkImageCommand(ImageSource& source);

// `verify IMAGE`: reads the whole image and reports whether it is whole. Exit 0 only when it is.
// Through a .cue sheet the tracks are named, and only the data track's sectors are read.
int verifyImageCommand(ImageSource& source);

// Prints the tracks that a .cue sheet names (nothing for a bare image).
void printTracks(const ImageSource& source, std::uint64_t dataFileLength);

}  // namespace quill::cli
