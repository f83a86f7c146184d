#pragma once
// Small pure rules over what the program passes to the `claude` tool and reads back from it.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tovra {

inline constexpr const char* kDefaultEffort = "high";
inline constexpr const char* kDefaultRewriteModel = "sonnet";

// One of "low", "medium", "high", "xhigh"; anything else, and nothing, gives "high".
std::string normalize_effort(const std::optional<std::string>& effort);
// One of "sonnet", "haiku", "opus"; anything else, and nothing, gives "sonnet".
std::string normalize_rewrite_model(const std::optional<std::string>& model);
// The model that wrote the most output tokens in the tool's JSON result; "" when none is named.
std::string main_model(const Json& result);
// From the first "[" to the last "]", both included; nothing when they are missing or reversed.
std::optional<std::string_view> bracket_span(std::string_view text);
// A conversation id the tool can only read as the value of "--resume": letters, digits, "-" and
// "_", not beginning with "-" (which the tool would take for an option).
bool is_plain_session_id(std::string_view id);

}  // namespace tovra
