#pragma once
// JSON text written directly, for answers too large to build as a JSON value first. The output is
// byte for byte what the value's dump() gives (non-ASCII kept as it is, "/" not escaped).
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

// text must be valid UTF-8 (the walks' texts are made so).
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, std::uint64_t value);

}  // namespace tovra
