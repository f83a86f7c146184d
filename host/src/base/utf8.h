#pragma once
// UTF-8 checks and lossy decoding for text that comes from files, arguments and file names.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovra {

struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD when not valid
  std::size_t length = 1;   // bytes taken; for an invalid sequence its maximal valid prefix, at least 1
  bool valid = false;
};

// The character that starts at pos (pos < text.size()).
Utf8Char next_utf8_char(std::string_view text, std::size_t pos);
bool is_valid_utf8(std::string_view text);
// Each invalid sequence becomes one U+FFFD, so a character cut off at the end becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tovra
