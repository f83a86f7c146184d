/*
 * Asks the tool for alternative wordings and reads them out of its reply. claude_rewrite runs the
 * tool, stops at a failure of the run or one reported in its result, and then searches the reply
 * text for candidates. A reply that holds none is still a success, with the raw text kept beside
 * the empty list.
 */
#include "assistant/rewrite.h"

#include "assistant/claude_messages.h"
#include "assistant/claude_values.h"
#include "assistant/one_shot_reply.h"
#include "assistant/one_shot_run.h"
#include "assistant/rewrite_prompt.h"
#include "base/text_util.h"

namespace tovra {

// The ordered JSON type keeps the members as inserted: candidates, model, raw.
OJson to_json(const RewriteResult& r) {
  OJson candidates = OJson::array();
  for (const auto& c : r.candidates) {
    OJson one = OJson::object();
    one["text"] = c.text;
    one["note"] = c.note;
    candidates.push_back(std::move(one));
  }
  OJson out = OJson::object();
  out["candidates"] = std::move(candidates);
  out["model"] = r.model;
  out["raw"] = r.raw;
  return out;
}

std::vector<std::string> rewrite_args(const std::optional<std::string>& model) {
  return {
      "-p",
      "--model", normalize_rewrite_model(model),
      "--safe-mode",
      "--system-prompt", REWRITE_SYSTEM_PROMPT,
      // An empty list: the tool may use none of its tools.
      "--tools", "",
      "--strict-mcp-config",
      "--output-format", "json",
      "--no-session-persistence",
  };
}

std::vector<RewriteCandidate> rewrite_candidates(std::string_view reply) {
  std::vector<RewriteCandidate> out;
  // Text around the array is tolerated: from `Here: [{"text": " A "}] done` only the bracketed
  // part is parsed, giving one candidate with text "A" and an empty note.
  const auto span = bracket_span(reply);
  if (!span) return out;
  const Json array = Json::parse(*span, nullptr, false);
  if (array.is_discarded() || !array.is_array()) return out;
  for (const auto& element : array) {
    if (!element.is_object()) continue;
    std::string text(trim_unicode_space(text_member(element, "text")));
    if (text.empty()) continue;
    out.push_back({std::move(text), std::string(trim_unicode_space(text_member(element, "note")))});
  }
  return out;
}

Result<RewriteResult> claude_rewrite(const std::string& prompt, const std::optional<std::string>& model) {
  // No working folder: with no tools the tool reads no files, wherever it runs.
  auto output = run_claude_once_output({rewrite_args(model), "", prompt, kInstructionSendFailedPrefix});
  if (!output) return fail(output.error());
  // A run that exited with 0 can still carry "is_error": true, and its message must not be read as
  // a reply.
  if (auto error = reported_error(output->value)) return fail(*error);
  std::string reply = one_shot_reply(*output);
  // Braced initialisers are evaluated left to right, so the candidates are read from `reply`
  // before it is moved into `raw`.
  return RewriteResult{rewrite_candidates(reply), main_model(output->value), std::move(reply)};
}

}  // namespace tovra
