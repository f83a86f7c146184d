/*
 * Recognises and trims white space in UTF-8 by decoding characters from either end. The trimmed
 * results are views into the caller's text, which must outlive them.
 */
#include "base/text_util.h"

#include "base/utf8.h"

namespace tovra {

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The zero-width space U+200B lies just outside this range and counts as text.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Char c = next_utf8_char(text, pos);
    if (!c.valid || !is_unicode_space(c.code_point)) break;
    pos += c.length;
  }
  return text.substr(pos);
}

std::string_view trim_unicode_space(std::string_view text) {
  text = trim_unicode_space_start(text);
  // Walk back one character at a time: its first byte is the last byte that is not a continuation.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Utf8Char c = next_utf8_char(text, start);
    // The character must end exactly at `end`. For "a" and U+3000 (E3 80 80), start is 1 and 1 + 3
    // is 4, so it is cut; for the bytes 20 80, 0 + 1 is not 2, so the stray byte stops the
    // trimming.
    if (!c.valid || start + c.length != end || !is_unicode_space(c.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

bool is_all_unicode_space(std::string_view text) { return trim_unicode_space_start(text).empty(); }

}  // namespace tovra
