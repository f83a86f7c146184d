#pragma once
// The shared UTF-8 and white-space helpers under the names the assistant's code uses.
#include <string>
#include <string_view>

#include "app/text_util.h"
#include "app/utf8.h"

namespace tovra {

// Every invalid sequence becomes U+FFFD.
inline std::string decode_utf8_lossy(std::string_view bytes) { return utf8_lossy(bytes); }
// Removes white space as Unicode defines it (the White_Space property) at both ends.
inline std::string_view trim_white_space(std::string_view text) { return trim_unicode_space(text); }
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace tovra
