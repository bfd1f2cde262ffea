#pragma once
// Paths as text. Every string in the core is UTF-8; a path becomes text, and text a path, only
// through these, so that a name with non-ASCII characters survives on a system whose paths are
// wide strings (Windows), where the narrow conversions of std::filesystem use the local code page.

#include <filesystem>
#include <string>
#include <string_view>

namespace quill::platform {

inline std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path pathFromText(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace quill::platform
