#pragma once
// White space as Unicode defines it (the White_Space property), on UTF-8 text.
#include <string_view>

namespace tovra {

bool is_unicode_space(char32_t c);
// The text without white space at both ends; an invalid byte counts as text, not as white space.
std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_unicode_space_start(std::string_view text);
bool is_all_unicode_space(std::string_view text);  // true for the empty text

}  // namespace tovra
