// One-shot questions: what the tool is given, and what its result answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "assistant/ask_once.h"
#include "assistant/ask_read_prompt.h"
#include "assistant/claude_messages.h"
#include "assistant_test_support.h"

namespace tovra {
namespace {

using testing::FakeClaudeTest;
namespace fs = std::filesystem;

class AskOnceTest : public FakeClaudeTest {
 protected:
  AskOnceRequest request() {
    AskOnceRequest r;
    r.question = "この変更の意図は?";
    r.cwd = work().string();
    return r;
  }
  static std::string outcome(const Result<AskResult>& r) { return r ? to_json(r.value()).dump() : "failed: " + r.error(); }
};

TEST_F(AskOnceTest, ToolGetsArgumentsInOrderTheQuestionAndTheFolder) {
  const fs::path odd = work() / "a&b %c";
  fs::create_directories(odd);
  AskOnceRequest req = request();
  // Shell characters and line ends must reach the tool's input unchanged, since the question is
  // not among the arguments.
  req.question = "line 1 & \"q\" $(no)\nline 2\n";
  // Blank entries are dropped, while /docs is passed on without a check that it is a folder here.
  req.add_dirs = {"", " \t", odd.string(), "/docs"};
  req.resume = "0a1b-2c_3";
  req.effort = " Low ";
  auto r = claude_ask(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(outcome(r), R"({"text":"fake answer","session_id":"fake-session-1","model":"model-a"})");

  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].args, (std::vector<std::string>{"-p", "--append-system-prompt", ASK_READ_PROMPT, "--tools",
                                                      "Read,Grep,Glob", "--effort", "low", "--strict-mcp-config",
                                                      "--output-format", "json", "--add-dir", odd.string(), "--add-dir",
                                                      "/docs", "--resume", "0a1b-2c_3"}));
  // Ties the prompt to its length in bytes, so changing the prompt means changing this number with
  // it.
  EXPECT_EQ(std::string(ASK_READ_PROMPT).size(), 696u);
  EXPECT_EQ(logged[0].cwd, work().string());
  EXPECT_EQ(logged[0].input, req.question);
}

TEST_F(AskOnceTest, ConversationIdsThatCouldReadAsOptionsAreNotPassed) {
  // The first would be taken for an option of its own if it followed --resume. The question is
  // still asked, just without continuing a conversation.
  for (const char* id : {"--dangerously-skip-permissions", "a b", "  ", ""}) {
    AskOnceRequest req = request();
    req.resume = id;
    ASSERT_TRUE(claude_ask(req));
  }
  for (const auto& run : runs()) {
    EXPECT_EQ(std::find(run.args.begin(), run.args.end(), "--resume"), run.args.end());
    // With no extra folders and no id, the output format is the last argument, so nothing of the
    // rejected id may follow it.
    EXPECT_EQ(run.args.back(), "json");
  }
}

TEST_F(AskOnceTest, OutcomesOfTheToolsResult) {
  const std::string reported = std::string("failed: ") + kToolReportedErrorPrefix;
  // Output that is not JSON becomes the answer itself, trimmed. With JSON, is_error decides before
  // the text does, and a failing exit discards even a valid result: "partial" is lost and the
  // trimmed error output is reported.
  const struct {
    const char* name;
    const char* script;
    std::string expect;
  } cases[] = {
      {"a plain sentence", "out   資料からは判断できません。  \n", R"({"text":"資料からは判断できません。","session_id":"","model":""})"},
      {"an empty result is the text", "out {\"result\":\"\",\"session_id\":\"s-2\"}\n", R"({"text":"","session_id":"s-2","model":""})"},
      {"a session id that is not a string", "out {\"result\":\"ok\",\"session_id\":5}\n", R"({"text":"ok","session_id":"","model":""})"},
      {"an error reported in the result", "out {\"is_error\":true,\"result\":\"Prompt is too long\",\"session_id\":\"s\"}\n",
       reported + "Prompt is too long"},
      {"an error without a result", "out {\"is_error\":true}\n", reported + "原因不明"},
      {"the tool's own failure", "out {\"result\":\"partial\"}\nerr  rate limited \nexit 2\n",
       std::string("failed: ") + kToolFailedPrefix + "rate limited"},
  };
  for (const auto& c : cases) {
    script("ask", c.script);
    EXPECT_EQ(outcome(claude_ask(request())), c.expect) << c.name;
  }
}

TEST_F(AskOnceTest, MissingFolderStartsNothing) {
  AskOnceRequest req = request();
  req.cwd = (work() / "gone").string();
  EXPECT_EQ(outcome(claude_ask(req)), std::string("failed: ") + kMissingFolderPrefix + req.cwd);
  // The folder is checked before the launch, so the tool leaves no run behind.
  EXPECT_TRUE(runs().empty());
}

}  // namespace
}  // namespace tovra
