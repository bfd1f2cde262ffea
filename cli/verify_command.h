#pragma once

#include <filesystem>
#include <string>

namespace quill::cli {

// `verify IMAGE`: reads the whole image and reports whether it is whole. Exit 0 only when it is.
int verifyImageCommand(const std::filesystem::path& imagePath);

}  // namespace quill::cli
