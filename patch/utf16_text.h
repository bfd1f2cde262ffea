#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quill {

// Converts a UTF-16LE text field to UTF-8. The text ends at its first zero character or at the end
// of the field, whichever comes first; a lone surrogate or an odd last byte becomes U+FFFD.
std::string utf16leFieldToUtf8(std::span<const std::uint8_t> field);

// Converts UTF-8 text to UTF-16 code units, characters beyond U+FFFF as surrogate pairs. Text that
// is not well-formed UTF-8 (a stray or missing continuation byte, an overlong form, a surrogate, a
// value above U+10FFFF) throws std::invalid_argument naming the byte offset.
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace quill
