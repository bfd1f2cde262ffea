/*
 * Converts between UTF-8 strings and UTF-16 text. utf8ToUtf16 decodes strictly and throws at the
 * first malformed sequence. utf16leFieldToUtf8 reads a fixed-size little-endian field leniently,
 * turning any unpaired surrogate or odd trailing byte into U+FFFD. The two functions share no
 * state; the UTF-8 encoder and the surrogate tests serve only the field reader.
 */
#include "patch/utf16_text.h"

#include <stdexcept>

namespace quill {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The byte count follows c's range. U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 = 3 gives 0xC3, and 0xE9 &
// 0x3F = 0x29 gives 0xA9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Callers pass at most 0x10FFFF, the largest value a surrogate pair yields, so four bytes
    // always suffice.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

[[noreturn]] void notUtf8(std::size_t offset) {
  throw std::invalid_argument("the text is not UTF-8 (at byte " + std::to_string(offset) + ")");
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const auto lead = static_cast<unsigned char>(text[i++]);
    char32_t c;
    std::size_t continuation;
    char32_t smallest;
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      c = lead & 0x1F, continuation = 1, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      c = lead & 0x0F, continuation = 2, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      c = lead & 0x07, continuation = 3, smallest = 0x10000;
    } else {
      // A continuation byte (0x80..0xBF) or any other invalid lead byte fails here.
      notUtf8(start);
    }
    for (std::size_t k = 0; k < continuation; ++k) {
      // A truncated sequence or a non-continuation byte is reported at the sequence's first byte,
      // not at the bad byte.
      if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) notUtf8(start);
      c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    // Overlong forms fail the smallest test: E0 80 80 decodes to 0, which is below 0x800. ED A0 80
    // decodes to the surrogate 0xD800 and fails as well.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) notUtf8(start);
    if (c >= 0x10000) {
      // U+1F600: 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string utf16leFieldToUtf8(std::span<const std::uint8_t> field) {
  std::string out;
  // Whole units only; an odd last byte is looked at after the loop.
  const std::size_t units = field.size() / 2;
  auto unitAt = [&](std::size_t i) -> char32_t { return field[2 * i] | (field[2 * i + 1] << 8); };
  std::size_t i = 0;
  for (; i < units; ++i) {
    const char32_t unit = unitAt(i);
    // Returning at the first zero unit also skips the odd-byte check below.
    if (unit == 0) return out;
    // A pair forms only when the next unit lies inside the field and is a low surrogate. D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (isHighSurrogate(unit) && i + 1 < units && isLowSurrogate(unitAt(i + 1))) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
      ++i;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      appendUtf8(out, kReplacementCharacter);
    } else {
      appendUtf8(out, unit);
    }
  }
  // Reached only when no zero unit was found. A zero odd byte is taken as the end of the text; any
  // other value becomes U+FFFD.
  if (field.size() % 2 != 0 && field.back() != 0) appendUtf8(out, kReplacementCharacter);
  return out;
}

}  // namespace quill
