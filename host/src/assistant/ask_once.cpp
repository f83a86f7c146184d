/*
 * Asks one question by running the tool to its end and reading a single JSON value from its
 * output. The folder is checked first; the question travels beside the arguments, not among them.
 * An error reported inside that value becomes a failure before the reply, session id and model are
 * taken from the same output.
 */
#include "assistant/ask_once.h"

#include <filesystem>

#include "assistant/ask_folder_args.h"
#include "assistant/ask_read_prompt.h"
#include "assistant/claude_messages.h"
#include "assistant/claude_values.h"
#include "assistant/one_shot_reply.h"
#include "assistant/one_shot_run.h"

namespace tovra {

OJson to_json(const AskResult& r) {
  OJson out = OJson::object();
  out["text"] = r.text;
  out["session_id"] = r.session_id;
  out["model"] = r.model;
  return out;
}

std::vector<std::string> ask_once_args(const AskOnceRequest& request) {
  std::vector<std::string> args = {
      "-p",
      "--append-system-prompt", ASK_READ_PROMPT,
      "--tools", "Read,Grep,Glob",
      "--effort", normalize_effort(request.effort),
      "--strict-mcp-config",
      "--output-format", "json",
  };
  append_folder_args(args, request.add_dirs, request.resume);
  return args;
}

Result<AskResult> claude_ask(const AskOnceRequest& request) {
  std::error_code ec;
  // The error_code form makes a folder that cannot be examined count as missing instead of
  // throwing.
  if (!std::filesystem::is_directory(request.cwd, ec)) return fail(kMissingFolderPrefix + request.cwd);

  auto output = run_claude_once_output({ask_once_args(request), request.cwd, request.question, kQuestionSendFailedPrefix});
  if (!output) return fail(output.error());
  // A failure the tool reports in its result is no answer, however it is worded.
  if (auto error = reported_error(output->value)) return fail(*error);
  return AskResult{one_shot_reply(*output), text_member(output->value, "session_id"), main_model(output->value)};
}

}  // namespace tovra
