#pragma once
// A question asked of the `claude` tool whose answer streams to the page while the tool runs; the
// tool may read, edit and write files in the working folder and the added folders.
#include <optional>
#include <string>
#include <vector>

#include "app/call.h"
#include "base/json.h"
#include "app/managed_state.h"
#include "base/result.h"
#include "assistant/ask_stream_reader.h"

namespace tovra {

struct AskStreamRequest {
  std::string req_id;
  std::string question;
  std::string cwd;
  std::vector<std::string> add_dirs;
  std::optional<std::string> resume;
  std::optional<std::string> effort;
};

struct AskStreamResult {
  std::string text;
  std::string session_id;
  std::string model;
  bool stopped = false;
  bool can_edit = true;
  std::vector<std::string> edited;
};

OJson to_json(const AskStreamResult& result);

// The tool's arguments for a streamed question.
std::vector<std::string> ask_stream_args(const AskStreamRequest& request);

// How the tool's run ended, as the outcome needs it.
struct AskStreamEnd {
  bool cancelled = false;
  bool exited_zero = false;   // the wait succeeded and the exit code was 0
  std::string error_output;   // standard error as UTF-8 ("" when it was not)
};
Result<AskStreamResult> ask_stream_outcome(const AskStreamReader& reader, const AskStreamEnd& end);

// The whole run, from the start of the tool to its end; events go to on_event as they come.
Result<AskStreamResult> claude_ask_stream(AskRuns& runs, const AskStreamRequest& request, Channel& on_event);

}  // namespace tovra
