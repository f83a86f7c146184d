// Streamed questions against the fake tool: what it is given, what the page is sent, how runs end
// and how a cancel stops the whole tree.
#include <gtest/gtest.h>

#include <future>

#include "assistant/ask_edit_prompt.h"
#include "assistant/ask_runs.h"
#include "assistant/ask_stream.h"
#include "assistant/claude_messages.h"
#include "assistant_test_support.h"

namespace tovra {
namespace {

using namespace std::chrono_literals;
using testing::FakeClaudeTest;
using testing::RecordingChannel;
namespace fs = std::filesystem;

// Drives claude_ask_stream with a fake tool whose script prints stream-json lines, and checks the
// events sent to the channel, the final answer and the processes left behind. AskRuns is the state
// shared between a running question and claude_ask_cancel, keyed by the request id, and it must be
// empty again once a run ends, however it ended. Tests that cancel run the question on a second
// thread and wait for its first event before they act. Others change PATH or the current folder,
// which belong to the whole process and have to be put back.
const char* kInit = R"(out {"type":"system","subtype":"init","session_id":"s-1"})";

// dump() adds the quotes and escapes, so the text may hold characters that would otherwise break
// the JSON line.
std::string delta_line(const std::string& text) {
  return R"(out {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" +
         OJson(text).dump() + "}},\"session_id\":\"s-1\"}";
}

class AskStreamTest : public FakeClaudeTest {
 protected:
  AskStreamRequest request(const std::string& id = "req-1") {
    AskStreamRequest r;
    r.req_id = id;
    r.question = "質問です";
    r.cwd = work().string();
    return r;
  }
  std::string result_text(const Result<AskStreamResult>& r) { return r ? to_json(r.value()).dump() : "failed: " + r.error(); }
  // Looks at the two tables one after the other, so the answer means something only when no
  // question is running. An entry left in `cancelled` would matter later, when its id is used
  // again.
  bool runs_table_empty() {
    const bool pids = runs_.pids.with([](auto& m) { return m.empty(); });
    const bool cancelled = runs_.cancelled.with([](auto& s) { return s.empty(); });
    return pids && cancelled;
  }
  AskRuns runs_;
  RecordingChannel channel_;
};

TEST_F(AskStreamTest, ToolGetsExactArgumentsFolderAndQuestion) {
  const fs::path odd = work() / "a&b%c^d!(e)";
  fs::create_directories(odd);
  AskStreamRequest req = request();
  req.question = "line 1 & \"quoted\" %PATH% ^ ! <tag> $(echo no) `no`\nline 2\r\n";
  req.add_dirs = {"", "   ", odd.string()};
  req.resume = "0a1b-2c_3";
  req.effort = " Low ";

  auto r = claude_ask_stream(runs_, req, channel_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(to_json(*r).dump(),
            R"({"text":"fake answer","session_id":"fake-session-1","model":"model-a","stopped":false,"can_edit":true,"edited":[]})");

  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  const std::vector<std::string> expected = {
      "-p", "--append-system-prompt", ASK_EDIT_PROMPT, "--tools", "Read,Grep,Glob,Edit,Write", "--effort", "low",
      "--strict-mcp-config", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
      "--permission-mode", "acceptEdits", "--add-dir", odd.string(), "--resume", "0a1b-2c_3"};
  EXPECT_EQ(logged[0].args, expected);
  EXPECT_EQ(logged[0].cwd, work().string());
  EXPECT_EQ(logged[0].input, req.question);
  // The default script produces a single event; the result line comes back as the answer and not
  // as an event.
  EXPECT_EQ(channel_.messages().size(), 1u);
  EXPECT_TRUE(runs_table_empty());
}

}  // namespace
}  // namespace tovra

namespace tovra {
namespace {

struct ScriptCase {
  const char* name;
  std::string script;
  std::string expect;  // the answer's JSON, or "failed: " and the message
  std::vector<std::string> events;
};

TEST_F(AskStreamTest, OutcomesOfScriptedRuns) {
  const std::string failed = std::string("failed: ") + kToolFailedPrefix;
  // In the first case the result is empty, so the text is the joined deltas. The id s-2 of the
  // result replaces s-1, and the model is the entry with the most output tokens (7 against 2),
  // named by its canonicalModel "big" instead of its key "a". Without a result line, deltas are
  // enough only if the tool exits with 0: "a" is an answer, while "x" with exit 2 is a failure.
  const ScriptCase cases[] = {
      {"deltas, tools and a result",
       std::string(kInit) + "\n" + delta_line("こん") + "\n" +
           R"(out {"type":"assistant","message":{"content":[{"type":"tool_use","name":"Edit","input":{"file_path":"/w/a.md"}}]}})" "\n" +
           delta_line("にちは") + "\n" +
           R"(out {"type":"result","is_error":false,"result":"","session_id":"s-2","modelUsage":{"b":{"outputTokens":2},"a":{"outputTokens":7,"canonicalModel":"big"}}})" "\n",
       R"({"text":"こんにちは","session_id":"s-2","model":"big","stopped":false,"can_edit":true,"edited":["/w/a.md"]})",
       {R"({"kind":"delta","text":"こん"})", R"({"kind":"tool","name":"Edit","detail":"/w/a.md"})",
        R"({"kind":"delta","text":"にちは"})"}},
      {"CRLF line ends",
       "outcrlf {\"type\":\"system\",\"session_id\":\"s-9\"}\noutcrlf {\"type\":\"result\",\"result\":\"ok\"}\n",
       R"({"text":"ok","session_id":"s-9","model":"","stopped":false,"can_edit":true,"edited":[]})", {}},
      {"a last line that is not UTF-8 is dropped",
       delta_line("a") + "\noutesc \\xff\\xfe\nexit 0\n",
       R"({"text":"a","session_id":"s-1","model":"","stopped":false,"can_edit":true,"edited":[]})",
       {R"({"kind":"delta","text":"a"})"}},
      {"reading stops at a line that is not UTF-8, cutting the tool off",
       delta_line("a") + "\noutesc \\xff\\xfe\nsleep 0.3\n" + delta_line("b") + "\nout {\"type\":\"result\",\"result\":\"late\"}\n",
       failed, {R"({"kind":"delta","text":"a"})"}},
      {"error output of a failing tool", "out warning\nerr   bad option\nexit 1\n", failed + "bad option", {}},
      {"last non-JSON line when the error output is empty", "out first\nout warning\nexit 1\n", failed + "warning", {}},
      {"deltas but a failing exit", delta_line("x") + "\nexit 2\n", failed, {R"({"kind":"delta","text":"x"})"}},
      {"the result reports an error",
       "out {\"type\":\"result\",\"is_error\":true,\"result\":\"usage limit\"}\nerr other\nexit 1\n", failed + "usage limit", {}},
      {"a result line decides even with a failing exit",
       "out {\"type\":\"result\",\"is_error\":false,\"result\":\"fine\"}\nexit 1\n",
       R"({"text":"fine","session_id":"","model":"","stopped":false,"can_edit":true,"edited":[]})", {}},
      {"huge non-JSON line", "flood 300000\nout\nout {\"type\":\"result\",\"result\":\"ok\"}\n",
       R"({"text":"ok","session_id":"","model":"","stopped":false,"can_edit":true,"edited":[]})", {}},
  };
  for (const auto& c : cases) {
    script("ask", c.script);
    // Each script gets a new channel so that events do not add up, while runs_ is shared: a
    // leftover from one case would show in the check at the end of its round.
    RecordingChannel channel;
    auto r = claude_ask_stream(runs_, request(), channel);
    EXPECT_EQ(result_text(r), c.expect) << c.name;
    std::vector<std::string> events;
    for (const auto& m : channel.messages()) events.push_back(m.dump());
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_TRUE(runs_table_empty()) << c.name;
  }
}

TEST_F(AskStreamTest, MissingFolderStartsNothing) {
  AskStreamRequest req = request();
  req.cwd = (root() / "nope").string();
  auto r = claude_ask_stream(runs_, req, channel_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kMissingFolderPrefix + req.cwd);
  EXPECT_TRUE(runs().empty());
}

TEST_F(AskStreamTest, ToolThatPrintsMuchBeforeReadingDoesNotStall) {
  // The tool fills both its outputs before it reads a question that is itself larger than a pipe
  // holds. Writing the question first and reading afterwards would leave both sides waiting for
  // each other, so the three streams have to be served at the same time.
  script("ask", "flood 2000000\nerrflood 2000000\nout\nreadin\nout {\"type\":\"result\",\"result\":\"read it\"}\n");
  AskStreamRequest req = request();
  req.question = std::string(2'000'000, 'q');
  // Run on another thread so that a stall is noticed after 20 seconds instead of blocking at the
  // call.
  auto done = std::async(std::launch::async, [&] { return claude_ask_stream(runs_, req, channel_); });
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  auto r = done.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->text, "read it");
  EXPECT_EQ(runs().at(0).input.size(), req.question.size());
}

TEST_F(AskStreamTest, FailedQuestionWriteEndsAndReapsTheTool) {
  // The question is larger than a pipe's buffer, so the write is still waiting when the tool
  // closes its input. It then fails with a broken pipe while the tool and what it spawned go on
  // running, and they have to be ended before the error is returned.
  script("ask", "spawn\nsleep 0.3\nclosein\nhang\n");
  AskStreamRequest req = request();
  req.question = std::string(1'000'000, 'q');
  auto r = claude_ask_stream(runs_, req, channel_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string(kQuestionSendFailedPrefix) + "Broken pipe (os error 32)");
  expect_one_run_ended_and_reaped();
  EXPECT_TRUE(runs_table_empty());
}

TEST_F(AskStreamTest, CancelEndsTheWholeTreeAndAnswersWithTheTextSoFar) {
  script("ask", std::string(kInit) + "\nspawn\n" + delta_line("途中まで") + "\nhang\n");
  auto done = std::async(std::launch::async, [&] { return claude_ask_stream(runs_, request("req-c"), channel_); });
  // The first event proves that the tool has started and that its text was taken in, so the cancel
  // below cannot come too early.
  ASSERT_TRUE(channel_.wait_for_messages(1, 10s));
  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  std::vector<long> tree = wait_for_spawned(2);
  ASSERT_EQ(tree.size(), 2u);
  tree.push_back(logged[0].pid);
  // Ends the listed processes when the test leaves early through a failed assertion, as the script
  // would otherwise hang on.
  const testing::KillOnExit leftovers(tree);

  // An unknown id must answer false and leave the running question alone.
  EXPECT_FALSE(claude_ask_cancel(runs_, "other-id"));
  EXPECT_TRUE(claude_ask_cancel(runs_, "req-c"));
  // Nothing in this tree ignores SIGTERM, so the end has to come well before any forced kill.
  ASSERT_EQ(done.wait_for(1s), std::future_status::ready);
  EXPECT_TRUE(testing::wait_until_ended(tree, 1s));
  auto r = done.get();
  ASSERT_TRUE(r) << r.error();
  // A cancelled question is a success with `stopped` set: the text is what had arrived, and the id
  // comes from the init line because no result line followed.
  EXPECT_EQ(to_json(*r).dump(),
            R"({"text":"途中まで","session_id":"s-1","model":"","stopped":true,"can_edit":true,"edited":[]})");
  EXPECT_FALSE(claude_ask_cancel(runs_, "req-c"));
  EXPECT_TRUE(runs_table_empty());
}

// The tool ignores SIGTERM, and one of its grandchildren has left the tool's group and session.
TEST_F(AskStreamTest, CancelEndsEveryProcessOfTheRunWhereverItWent) {
  // Signalling the process group alone would miss the grandchild that moved to another session, so
  // the run's processes must be found in some other way.
  script("ask", std::string(kInit) + "\nignoreterm\nspawnaway\n" + delta_line("途中まで") + "\nhang\n");
  auto done = std::async(std::launch::async, [&] { return claude_ask_stream(runs_, request("req-c"), channel_); });
  ASSERT_TRUE(channel_.wait_for_messages(1, 10s));
  const std::vector<long> tree = wait_for_processes(1, 2);
  const testing::KillOnExit leftovers(tree);
  // The tool itself and the two processes below it.
  ASSERT_EQ(tree.size(), 3u);

  EXPECT_TRUE(claude_ask_cancel(runs_, "req-c"));
  // SIGTERM first; what ignores it gets SIGKILL after the grace.
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(testing::wait_until_ended(tree, 1s));
  auto r = done.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->stopped);
  EXPECT_EQ(r->text, "途中まで");
  EXPECT_TRUE(runs_table_empty());
}

TEST_F(AskStreamTest, CancelBeforeTheStartOrAfterTheEndFindsNothing) {
  // A cancel for an id that is not running must leave no mark, or the question started next under
  // the same id would come back as stopped.
  EXPECT_FALSE(claude_ask_cancel(runs_, "req-1"));
  EXPECT_TRUE(runs_table_empty());
  auto r = claude_ask_stream(runs_, request("req-1"), channel_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->stopped);
  EXPECT_FALSE(claude_ask_cancel(runs_, "req-1"));
  EXPECT_TRUE(runs_table_empty());
}

TEST_F(AskStreamTest, ToolInTheWorkingFolderNeverRuns) {
  const fs::path marker = root() / "planted-ran";
  // A program with the tool's name is planted in the question's folder; it shows that it ran by
  // creating the marker.
  testing::write_file(work() / "claude", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(work() / "claude", fs::perms::owner_all);
  const auto before = fs::current_path();
  // In PATH an empty entry and "." both mean the current folder, so this makes them point at the
  // planted program.
  fs::current_path(work());
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"empty entry first", ":" + bin().string() + ":" + system_path()},
      {"dot entry first", ".:" + bin().string() + ":" + system_path()},
  };
  for (const auto& c : cases) {
    set_path(c.path);
    auto r = claude_ask_stream(runs_, request(), channel_);
    EXPECT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_FALSE(fs::exists(marker)) << c.name;
  }
  fs::current_path(before);
  // Both rounds reached the fake tool in bin(), so the folder entries were passed over and the
  // search went on.
  EXPECT_EQ(runs().size(), 2u);
}

TEST_F(AskStreamTest, RelativePathEntryIsIgnored) {
  const auto before = fs::current_path();
  fs::current_path(root());
  // From root() the entry "bin" would lead to the fake tool, and no absolute entry does. The
  // launch therefore has to fail with "No such file" (error 2).
  set_path("bin:" + system_path());
  AskStreamRequest req = request();
  req.cwd = root().string();  // where "bin" would name the tool
  auto r = claude_ask_stream(runs_, req, channel_);
  // Put back before the assertions, because a failed ASSERT leaves the test at once and later
  // tests would start in the wrong folder.
  fs::current_path(before);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string(kLaunchFailedPrefix) + "No such file or directory (os error 2)");
  EXPECT_TRUE(runs().empty());
  EXPECT_TRUE(runs_table_empty());
}

class ThrowingChannel : public Channel {
 public:
  void send(const OJson&) override {
    // Counted before the throw, so `sent` is the number of attempts and not of deliveries.
    ++sent;
    throw std::runtime_error("page gone");
  }
  int sent = 0;
};

TEST_F(AskStreamTest, EventsThatCannotBeDeliveredAreDropped) {
  script("ask", delta_line("a") + "\n" + delta_line("b") + "\nout {\"type\":\"result\",\"result\":\"\"}\n");
  ThrowingChannel gone;
  auto r = claude_ask_stream(runs_, request(), gone);
  ASSERT_TRUE(r) << r.error();
  // The result line is empty, so "ab" can only come from the deltas: they are collected even
  // though sending them failed.
  EXPECT_EQ(r->text, "ab");
  // The second event is still tried after the first one threw; a failed delivery neither ends the
  // run nor closes the channel for later events.
  EXPECT_EQ(gone.sent, 2);
}

}  // namespace
}  // namespace tovra
