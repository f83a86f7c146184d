/*
 * Picks the reply text, the reported error or one named text out of a run's parsed output. The
 * readers share one lookup that gives null for a value that is not an object, so output that was
 * not JSON passes through as "nothing there".
 */
#include "assistant/one_shot_reply.h"

#include "assistant/claude_messages.h"
#include "base/text_util.h"

namespace tovra {
namespace {

// The pointer refers into `result` and must not outlive it.
const Json* member(const Json& result, const char* key) {
  if (!result.is_object()) return nullptr;
  auto it = result.find(key);
  return it == result.end() ? nullptr : &*it;
}

}  // namespace

std::string one_shot_reply(const OneShotOutput& output) {
  const Json* result = member(output.value, "result");
  if (result && result->is_string()) return result->get<std::string>();
  return std::string(trim_unicode_space(output.text));
}

std::optional<std::string> reported_error(const Json& result) {
  const Json* is_error = member(result, "is_error");
  // Only a boolean true counts; a missing flag or the text "true" reports no error.
  if (!is_error || !is_error->is_boolean() || !is_error->get<bool>()) return std::nullopt;
  const Json* detail = member(result, "result");
  return kToolReportedErrorPrefix + (detail && detail->is_string() ? detail->get<std::string>() : std::string(kUnknownCause));
}

std::string text_member(const Json& result, const char* key) {
  const Json* value = member(result, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace tovra
