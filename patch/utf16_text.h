#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quill {

// Converts a UTF-16LE text field to UTF-8. The text ends at its first zero character or at the end
// of the field, whichever comes first; a lone surrogate or an odd last byte becomes U+FFFD.
std::string utf16leFieldToUtf8(std::span<const std::uint8_t> field);

}  // namespace quill
