#pragma once

// A full-size synthetic release-like image (game data of some hundreds of MB, holes where the disc
// is unused) and a patch that changes a third of the game files, a README of 400,000 bytes among
// them: the whole-run benchmark's input, and the image the command line is interrupted on.

#include <cstddef>
#include <filesystem>

namespace quill::test {

// Writes FOLDER/image.bin and FOLDER/patch.qpf (FOLDER is created); gives how many game files the
// patch changes.
std::size_t writeFullRelease(const std::filesystem::path& folder);

}  // namespace quill::test
