/*
 * Runs one question as a child process, passes events made from its output lines to the page as
 * they arrive, and turns the end of the run into one result. The reader gathers text, ids and the
 * final result line, while the run stays listed under its request id so that it can be cancelled
 * from elsewhere. After the exit, the cancel flag, exit status and error output join the reader's
 * findings to decide between a stopped answer, a finished one and a failure.
 */
#include "assistant/ask_stream.h"

#include <filesystem>

#include "assistant/ask_edit_prompt.h"
#include "assistant/ask_folder_args.h"
#include "assistant/ask_runs.h"
#include "assistant/claude_messages.h"
#include "assistant/claude_values.h"
#include "assistant/tool_run.h"
#include "base/text_util.h"
#include "base/utf8.h"
#include "store/os_error.h"

namespace tovra {
namespace {

AskStreamResult answer(std::string text, std::string session_id, std::string model, bool stopped,
                       const AskStreamReader& reader) {
  return {std::move(text), std::move(session_id), std::move(model), stopped, true, reader.edited()};
}

void send_quietly(Channel& channel, const OJson& event) {
  try {
    channel.send(event);
  } catch (...) {
    // A page that has gone cannot take events; the run goes on to its end.
  }
}

}  // namespace

OJson to_json(const AskStreamResult& r) {
  OJson out = OJson::object();
  out["text"] = r.text;
  out["session_id"] = r.session_id;
  out["model"] = r.model;
  out["stopped"] = r.stopped;
  out["can_edit"] = r.can_edit;
  out["edited"] = r.edited;
  return out;
}

std::vector<std::string> ask_stream_args(const AskStreamRequest& request) {
  std::vector<std::string> args = {
      "-p",
      "--append-system-prompt", ASK_EDIT_PROMPT,
      "--tools", "Read,Grep,Glob,Edit,Write",
      "--effort", normalize_effort(request.effort),
      "--strict-mcp-config",
      "--output-format", "stream-json",
      "--verbose",
      "--include-partial-messages",
      "--permission-mode", "acceptEdits",
  };
  append_folder_args(args, request.add_dirs, request.resume);
  return args;
}

Result<AskStreamResult> ask_stream_outcome(const AskStreamReader& reader, const AskStreamEnd& end) {
  // A cancel comes before every other outcome: the text gathered so far is an answer, not a
  // failure, even if the exit code was not zero.
  if (end.cancelled) return answer(reader.answer_text(), reader.conversation_id(), "", true, reader);

  const std::string_view error_output = trim_unicode_space(end.error_output);
  const auto& result = reader.result_line();
  if (!result) {
    // Without a result line, streamed text is accepted only after a clean exit; a run that broke
    // off midway is a failure although it has text.
    if (end.exited_zero && !reader.answer_text().empty()) {
      return answer(reader.answer_text(), reader.conversation_id(), "", false, reader);
    }
    const std::string detail = error_output.empty() ? reader.last_non_json_line() : std::string(error_output);
    return fail(kToolFailedPrefix + detail);
  }

  auto it = result->find("result");
  // Blank text counts as none, so a failure falls back to the error output and a success to the
  // streamed text.
  const bool has_result_text = it != result->end() && it->is_string() && !is_all_unicode_space(it->get_ref<const std::string&>());
  const auto is_error = result->find("is_error");
  // Once there is a result line, this flag decides and the exit status is not consulted.
  if (is_error != result->end() && is_error->is_boolean() && is_error->get<bool>()) {
    return fail(kToolFailedPrefix + (has_result_text ? it->get<std::string>() : std::string(error_output)));
  }
  std::string text = has_result_text ? it->get<std::string>() : reader.answer_text();
  auto id = result->find("session_id");
  std::string session_id = id != result->end() && id->is_string() ? id->get<std::string>() : reader.conversation_id();
  return answer(std::move(text), std::move(session_id), main_model(*result), false, reader);
}

Result<AskStreamResult> claude_ask_stream(AskRuns& runs, const AskStreamRequest& request, Channel& on_event) {
  std::error_code ec;
  if (!std::filesystem::is_directory(request.cwd, ec)) return fail(kMissingFolderPrefix + request.cwd);

  auto started = ToolRun::start(ask_stream_args(request), request.cwd);
  if (!started) return fail(started.error());
  ToolRun& tool = **started;

  // Listed before the question is written, so a cancel during the write works. Unlisted on
  // every way out, before the child's process id is released.
  list_ask_run(runs, request.req_id, tool.id());
  struct Unlist {
    AskRuns& runs;
    const std::string& id;
    bool done = false;
    bool cancelled = false;
    // Acts once: a second unlisting would find the cancel already forgotten and overwrite the flag
    // with false.
    void now() {
      if (!done) cancelled = unlist_ask_run(runs, id);
      done = true;
    }
    // Declared after started, this object is destroyed before it, so an early return or an
    // exception also unlists the run while the tool object still exists.
    ~Unlist() { now(); }
  } unlist{runs, request.req_id};

  tool.begin_io(request.question);
  AskStreamReader reader;
  tool.for_each_output_line([&](std::string_view line) {
    if (!is_valid_utf8(line)) return false;
    for (const auto& event : reader.handle_line(line)) send_quietly(on_event, event);
    return true;
  });

  int exit_code = 0;
  const int wait_error = tool.wait_exit(exit_code);
  // Called here because the destructor would run only after reap(), and the flag is needed below.
  unlist.now();
  const int input_error = tool.input_error();
  const DrainedBytes err = tool.error_output();
  tool.reap();

  AskStreamEnd end;
  end.cancelled = unlist.cancelled;
  // exit_code starts at 0, so a failed wait must be ruled out separately or it would pass for a
  // clean exit.
  end.exited_zero = wait_error == 0 && exit_code == 0;
  end.error_output = is_valid_utf8(err.bytes) ? err.bytes : std::string();
  // A write that failed because the page stopped the run is part of the stop, not a send failure.
  if (input_error && !end.cancelled) return fail(kQuestionSendFailedPrefix + os_error_text(input_error));
  return ask_stream_outcome(reader, end);
}

}  // namespace tovra
