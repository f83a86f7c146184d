#pragma once
// The common course of a one-shot run: the tool's arguments, an input text written whole, and one
// JSON value read from standard output once the tool has ended with 0.
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tovra {

struct OneShotRun {
  std::vector<std::string> args;  // the tool's arguments, in the order the run gives them
  std::string cwd;                // empty: the host's own working folder
  std::string input;              // written to standard input, which is then closed
  std::string send_failed_prefix; // the run's message when the input cannot be written
};

// What the tool printed once it had ended with 0.
struct OneShotOutput {
  Json value;        // standard output parsed, null when it is not one JSON value
  std::string text;  // standard output as UTF-8, invalid bytes replaced
};

// The tool's output, or the run's failure message.
Result<OneShotOutput> run_claude_once_output(const OneShotRun& run);
// The parsed standard output (null when it is not one JSON value), or the run's failure message.
Result<Json> run_claude_once(const OneShotRun& run);

}  // namespace tovra
