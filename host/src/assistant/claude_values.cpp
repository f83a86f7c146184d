/*
 * These functions keep no state and do not fail on odd input: a choice falls back to its default,
 * and a lookup or check gives an empty, zero or negative answer. The token counting and choice
 * matching are shared helpers for the public rules below.
 */
#include "assistant/claude_values.h"

#include <cstdint>
#include <initializer_list>
#include <limits>

#include "base/text_util.h"
#include "base/utf8.h"

namespace tovra {
namespace {

std::int64_t output_tokens(const Json& usage) {
  if (!usage.is_object()) return 0;
  auto it = usage.find("outputTokens");
  if (it == usage.end()) return 0;
  // is_number_integer is true for unsigned values as well, and the parser stores non-negative
  // integers as unsigned, so the two kinds are told apart here. Fractions, and unsigned values too
  // large for int64, count as 0.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(v);
    }
  }
  return 0;
}

// The choice trimmed, with its letters A to Z lowered, when it is one of `known`; else `fallback`.
std::string known_choice(const std::optional<std::string>& choice, std::initializer_list<std::string_view> known,
                         const char* fallback) {
  if (!choice) return fallback;
  std::string v(trim_unicode_space(*choice));
  for (char& c : v) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view k : known) {
    // " XHigh " gives "xhigh", while "max" matches nothing and gives the fallback.
    if (v == k) return v;
  }
  return fallback;
}

}  // namespace

std::string normalize_effort(const std::optional<std::string>& effort) {
  return known_choice(effort, {"low", "medium", "high", "xhigh"}, kDefaultEffort);
}

std::string normalize_rewrite_model(const std::optional<std::string>& model) {
  return known_choice(model, {"sonnet", "haiku", "opus"}, kDefaultRewriteModel);
}

std::string main_model(const Json& result) {
  if (!result.is_object()) return "";
  auto usage = result.find("modelUsage");
  if (usage == result.end() || !usage->is_object()) return "";
  // Json keeps its members in ascending byte order, so on equal counts the first key stays.
  bool chosen = false;
  std::int64_t best = 0;
  std::string name;
  for (auto it = usage->begin(); it != usage->end(); ++it) {
    const std::int64_t tokens = output_tokens(it.value());
    // The first entry is taken whatever its count, so a model is named even when all counts are 0.
    // With a: 5, b: 9, c: 9 the choice is b.
    if (chosen && tokens <= best) continue;
    chosen = true;
    best = tokens;
    // end() stands for "no canonical name" when the entry is not an object; the key is then the
    // name.
    auto canonical = it.value().is_object() ? it.value().find("canonicalModel") : it.value().end();
    name = canonical != it.value().end() && canonical->is_string() ? canonical->get<std::string>() : it.key();
  }
  return name;
}

std::optional<std::string_view> bracket_span(std::string_view text) {
  const auto open = text.find('[');
  const auto close = text.rfind(']');
  // "x[1][2]y" gives "[1][2]", and "a]b[" gives nothing. The result is a view into text, so it
  // must not outlive it.
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) return std::nullopt;
  return text.substr(open, close - open + 1);
}

bool is_plain_session_id(std::string_view id) {
  if (id.empty() || id.front() == '-') return false;
  for (char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace tovra
