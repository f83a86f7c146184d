#pragma once
// A question asked of the `claude` tool that answers whole, once the tool has ended. The tool may
// only read; the conversation can be continued with the streamed question.
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tovra {

struct AskOnceRequest {
  std::string question;
  std::string cwd;
  std::vector<std::string> add_dirs;
  std::optional<std::string> resume;
  std::optional<std::string> effort;
};

struct AskResult {
  std::string text;
  std::string session_id;
  std::string model;
};

OJson to_json(const AskResult& result);

std::vector<std::string> ask_once_args(const AskOnceRequest& request);

Result<AskResult> claude_ask(const AskOnceRequest& request);

}  // namespace tovra
