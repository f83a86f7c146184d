#pragma once
// Alternative wordings of a passage, or paragraphs to insert, asked of the `claude` tool as a
// plain text editor: no tools, no saved conversation, and an answer that is a JSON array.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tovra {

struct RewriteCandidate {
  std::string text;  // never empty
  std::string note;
};

struct RewriteResult {
  std::vector<RewriteCandidate> candidates;
  std::string model;
  std::string raw;  // the reply the candidates were read from, shown when there are none
};

OJson to_json(const RewriteResult& result);

std::vector<std::string> rewrite_args(const std::optional<std::string>& model);
// The candidates of the array between the reply's first "[" and last "]"; none when that is not
// one JSON array. Elements that are not objects or whose text is blank give nothing.
std::vector<RewriteCandidate> rewrite_candidates(std::string_view reply);

Result<RewriteResult> claude_rewrite(const std::string& prompt, const std::optional<std::string>& model);

}  // namespace tovra
