#pragma once
// Nesting limits for JSON that arrives from outside (page messages, stored files). Parsing itself
// is iterative, but copying, converting and writing a value recurse once per level, so a value
// nested tens of thousands of levels deep would overflow the stack later on.
#include <cstddef>
#include <string_view>

namespace tovra {

// Deeper than anything the program writes or the page sends (a few dozen levels at most).
inline constexpr std::size_t kMaxJsonDepth = 64;

// False when arrays and objects nest deeper than max_depth anywhere in the text; the text is
// scanned without recursion and need not be valid JSON (a parse after this still decides that).
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace tovra
