#pragma once
// Reading the JSON result of a one-shot run: the reply it carries, and the failure it reports.
#include <optional>
#include <string>

#include "base/json.h"
#include "assistant/one_shot_run.h"

namespace tovra {

// "result" when it is a text (an empty one too); otherwise the whole standard output without
// white space at both ends, so a tool that printed a plain sentence is still heard.
std::string one_shot_reply(const OneShotOutput& output);
// The run's failure message when the result says "is_error": true, with its "result" (else
// "原因不明") as the detail; nothing otherwise.
std::optional<std::string> reported_error(const Json& result);
// The member `key` when it is a text, else "".
std::string text_member(const Json& result, const char* key);

}  // namespace tovra
