// Rewriting a passage with the tool: what it is given, and how its reply becomes candidates.
#include <gtest/gtest.h>

#include "assistant/claude_messages.h"
#include "assistant/rewrite.h"
#include "assistant/rewrite_prompt.h"
#include "assistant_test_support.h"

namespace tovra {
namespace {

using testing::FakeClaudeTest;
namespace fs = std::filesystem;

// Dumps the result as the page would get it, or gives the error after `failed: `, so that one
// string comparison covers both.
std::string outcome(const Result<RewriteResult>& r) { return r ? to_json(r.value()).dump() : "failed: " + r.error(); }

// Goes through `to_json` with an empty model and raw text, so the candidates are compared in the
// same form as in a full answer.
std::string candidates_of(std::string_view reply) {
  return to_json(RewriteResult{rewrite_candidates(reply), "", ""})["candidates"].dump();
}

// A fake reply line: the tool's JSON result carrying `reply` as its "result".
std::string result_line(const std::string& reply, const std::string& extra = "") {
  // Dumping the reply as a JSON string adds the quotes and escapes, so a reply that is itself JSON
  // stays one string value. `extra` goes in as it is, just before the closing brace, and has to
  // begin with a comma.
  return "out {\"type\":\"result\",\"is_error\":false,\"result\":" + OJson(reply).dump() + extra + "}\n";
}

class RewriteTest : public FakeClaudeTest {};

TEST_F(RewriteTest, ToolGetsArgumentsInOrderTheRequestAndNoFolderOfItsOwn) {
  script("ask", result_line(R"([{"text":"案A","note":"丁寧"}])", R"(,"modelUsage":{"claude-opus-4":{"outputTokens":9}})"));
  // Quotes, `$(no)` and `%PATH%` would change if a shell ever saw them. The request goes through
  // standard input and must arrive unchanged.
  const std::string request = "# 前の文脈\n(なし)\n\n# 指示\n\"丁寧に\" & $(no) %PATH%\n";
  auto r = claude_rewrite(request, " Opus ");
  ASSERT_TRUE(r) << r.error();
  // The model in the answer is the one the tool reports under `modelUsage`, not the `opus` that
  // was asked for. `raw` keeps the reply next to the candidates read from it.
  EXPECT_EQ(outcome(r), R"({"candidates":[{"text":"案A","note":"丁寧"}],"model":"claude-opus-4","raw":"[{\"text\":\"案A\",\"note\":\"丁寧\"}]"})");

  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  // ` Opus ` arrives as `opus`. The empty string after `--tools` has to stay an argument of its
  // own; if it were dropped, the next option would be taken as the value.
  EXPECT_EQ(logged[0].args, (std::vector<std::string>{"-p", "--model", "opus", "--safe-mode", "--system-prompt",
                                                      REWRITE_SYSTEM_PROMPT, "--tools", "", "--strict-mcp-config",
                                                      "--output-format", "json", "--no-session-persistence"}));
  // Both sides above use the same constant, so its length in bytes is checked here to catch an
  // edit of the prompt.
  EXPECT_EQ(std::string(REWRITE_SYSTEM_PROMPT).size(), 448u);
  EXPECT_EQ(logged[0].input, request);
  // No folder is given for a rewrite, so the tool runs in the working folder of the calling
  // process.
  EXPECT_EQ(logged[0].cwd, fs::canonical(fs::current_path()).string());
}

TEST(RewriteModel, KnownModelsPassTrimmedAndLoweredEverythingElseIsSonnet) {
  // The whole name has to match after trimming and lowering, so `opus-4` falls back to `sonnet`
  // just like an unknown, empty or absent one.
  const struct {
    std::optional<std::string> given;
    const char* model;
  } cases[] = {
      {" Opus ", "opus"}, {"HAIKU", "haiku"}, {"sonnet", "sonnet"}, {"gpt", "sonnet"},
      {std::nullopt, "sonnet"}, {"", "sonnet"}, {"opus-4", "sonnet"},
  };
  for (const auto& c : cases) {
    const auto args = rewrite_args(c.given);
    ASSERT_EQ(args.at(1), "--model");
    EXPECT_EQ(args.at(2), c.model) << (c.given ? *c.given : "(absent)");
  }
}

TEST(RewriteCandidates, ReadFromTheArrayBetweenTheFirstAndLastBracket) {
  // The span runs from the first `[` to the last `]` in the reply. In `[{...}] [注]` it takes in
  // both arrays, which together are not one JSON value, so there are no candidates. Inside a valid
  // array, an element without usable text is left out alone and the others are kept.
  const struct {
    const char* name;
    const char* reply;
    const char* candidates;
  } cases[] = {
      {"text around the array", "以下です。\n[{\"text\":\"案1\",\"note\":\"短く\"},{\"text\":\"案2\",\"note\":\"丁寧\"}]\nいかがでしょう。",
       R"([{"text":"案1","note":"短く"},{"text":"案2","note":"丁寧"}])"},
      {"a remark ending in a bracket spoils the span", "[{\"text\":\"案1\",\"note\":\"\"}] [注]", "[]"},
      {"blank text is skipped, a missing note is empty", R"([{"text":"  ","note":"x"},{"text":"残る"}])",
       R"([{"text":"残る","note":""}])"},
      {"text and note are trimmed", "[{\"text\":\"\\n 案 \\t\",\"note\":\" 狙い \"}]", R"([{"text":"案","note":"狙い"}])"},
      {"elements that are not objects give nothing", R"([1,"案",null,["x"],{"text":"ok"}])", R"([{"text":"ok","note":""}])"},
      {"a text or note that is not a string", R"([{"text":5},{"text":"a","note":7}])", R"([{"text":"a","note":""}])"},
      {"no brackets", "案は出せません", "[]"},
      {"a span that is not JSON", "[ text ]", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(candidates_of(c.reply), c.candidates) << c.name;
}

TEST_F(RewriteTest, OutcomesOfTheToolsResult) {
  const std::string reported = std::string("failed: ") + kToolReportedErrorPrefix;
  const struct {
    const char* name;
    std::string script;
    std::string expect;
  } cases[] = {
      {"an error with its text", "out {\"is_error\":true,\"result\":\"Credit balance is too low\"}\n",
       reported + "Credit balance is too low"},
      {"an error without a result", "out {\"is_error\":true}\n", reported + "原因不明"},
      {"an error with an empty result", "out {\"is_error\":true,\"result\":\"\"}\n", reported},
      {"an is_error that is not the value true", "out {\"is_error\":\"true\",\"result\":\"[]\"}\n",
       R"({"candidates":[],"model":"","raw":"[]"})"},
      {"an empty result is the reply, not the output", "out {\"result\":\"\",\"x\":[{\"text\":\"no\"}]}\n",
       R"({"candidates":[],"model":"","raw":""})"},
      {"output that is not one JSON value is the reply, trimmed", "out  以下です [{\"text\":\"a\"}] \nout つづき\n",
       R"({"candidates":[{"text":"a","note":""}],"model":"","raw":"以下です [{\"text\":\"a\"}] \nつづき"})"},
      {"a bare array on standard output", "out [{\"text\":\"直接\"}]\n", R"({"candidates":[{"text":"直接","note":""}],"model":"","raw":"[{\"text\":\"直接\"}]"})"},
      {"the tool's own failure", "err signed out\nexit 1\n", std::string("failed: ") + kToolFailedPrefix + "signed out"},
  };
  for (const auto& c : cases) {
    script("ask", c.script);
    // No model is given, and the request is only `x`: the outcome depends on the script alone.
    EXPECT_EQ(outcome(claude_rewrite("x", std::nullopt)), c.expect) << c.name;
  }
}

TEST_F(RewriteTest, MissingToolIsALaunchFailure) {
  set_path("/nonexistent");
  // The launch error comes through the rewrite unchanged, without the prefix used for errors the
  // tool reports itself.
  EXPECT_EQ(outcome(claude_rewrite("x", std::nullopt)),
            std::string("failed: ") + kLaunchFailedPrefix + "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tovra
