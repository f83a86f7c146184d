/*
 * Runs the tool once from start to finish and turns its end into either its output or one failure
 * message. Input and error output move on the ToolRun's own threads while this thread reads
 * standard output; then the exit is awaited, the threads' results are collected and the process is
 * reaped. Only after that are the errors weighed, and on success the text is parsed as JSON.
 */
#include "assistant/one_shot_run.h"

#include "assistant/claude_messages.h"
#include "assistant/tool_run.h"
#include "base/text_util.h"
#include "base/utf8.h"
#include "store/os_error.h"

namespace tovra {
namespace {

// A failed run may still print its whole result object ("is_error": true); its message says what
// went wrong better than the object's text or the error output.
std::string reported_failure(const std::string& stdout_text) {
  // With `false` a parse failure gives a discarded value instead of an exception; that is no
  // object, so the caller falls back to the error output.
  const Json value = Json::parse(stdout_text, nullptr, false);
  if (!value.is_object()) return {};
  const auto is_error = value.find("is_error");
  const auto result = value.find("result");
  if (is_error == value.end() || !is_error->is_boolean() || !is_error->get<bool>()) return {};
  if (result == value.end() || !result->is_string()) return {};
  return std::string(trim_unicode_space(result->get_ref<const std::string&>()));
}

}  // namespace

Result<OneShotOutput> run_claude_once_output(const OneShotRun& run) {
  auto started = ToolRun::start(run.args, run.cwd);
  if (!started) return fail(started.error());
  ToolRun& tool = **started;

  tool.begin_io(run.input);
  // Read before waiting for the exit: a tool blocked on a full output pipe would never end.
  const DrainedBytes out = tool.read_all_output();
  int exit_code = 0;
  const int wait_error = tool.wait_exit(exit_code);
  const int input_error = tool.input_error();
  const DrainedBytes err = tool.error_output();
  // The tool is ended and reaped before any failure is reported.
  tool.reap();

  // Checked first because a failed write kills the tool, so a bad exit code is then only its
  // consequence.
  if (input_error) return fail(run.send_failed_prefix + os_error_text(input_error));
  if (out.error) return fail(kRunFailedPrefix + os_error_text(out.error));
  if (err.error) return fail(kRunFailedPrefix + os_error_text(err.error));
  if (wait_error) return fail(kRunFailedPrefix + os_error_text(wait_error));

  std::string stdout_text = utf8_lossy(out.bytes);
  if (exit_code != 0) {
    if (std::string reported = reported_failure(stdout_text); !reported.empty()) return fail(kToolFailedPrefix + reported);
    const std::string stderr_text = utf8_lossy(err.bytes);
    std::string_view detail = trim_unicode_space(stderr_text);
    if (detail.empty()) detail = trim_unicode_space(stdout_text);
    return fail(kToolFailedPrefix + std::string(detail));
  }
  Json value = Json::parse(stdout_text, nullptr, false);
  // Callers thus meet an ordinary null, never the parser's discarded marker.
  if (value.is_discarded()) value = nullptr;
  return OneShotOutput{std::move(value), std::move(stdout_text)};
}

Result<Json> run_claude_once(const OneShotRun& run) {
  auto output = run_claude_once_output(run);
  if (!output) return fail(output.error());
  return std::move(output->value);
}

}  // namespace tovra
