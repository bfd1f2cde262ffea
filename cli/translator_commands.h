#pragma once
// The translator's commands of patcher-cli: extract an image's files into a folder, and make a
// patch file from an original and a translated folder. Each gives the process's exit code.

#include <filesystem>

#include "translator/patch_maker.h"

namespace quill::cli {

int extractFiles(const std::filesystem::path& imagePath, const std::filesystem::path& folder, bool replaceExisting);

// Ctrl-C and kill requests stop either command between files, with exit code 130.
int makePatchFile(PatchMakerInputs inputs);

}  // namespace quill::cli
