#pragma once
// The user's remarks about the program, appended with a time stamp to "feedback.md" in the
// configuration folder. Nothing is sent anywhere, and the file is never read back or trimmed.
#include <cstdint>
#include <string>

#include "base/result.h"

namespace tovra {

// One remark's block: an empty line, "## " and the Unix seconds, an empty line, the text, and two
// line feeds, so every remark starts with its own level-two heading.
std::string feedback_block(std::int64_t unix_seconds, const std::string& text);

// Appends the remark and answers the file's full path.
Result<std::string> append_feedback(const std::string& text);
Result<std::string> append_feedback_at(const std::string& text, std::int64_t unix_seconds);

}  // namespace tovra
