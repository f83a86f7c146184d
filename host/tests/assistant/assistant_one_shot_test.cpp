// The common course of one-shot runs against the fake tool.
#include <gtest/gtest.h>

#include <future>

#include "assistant/claude_messages.h"
#include "assistant/one_shot_run.h"
#include "assistant_test_support.h"

namespace tovra {
namespace {

using namespace std::chrono_literals;
using testing::FakeClaudeTest;
namespace fs = std::filesystem;

class OneShotRunTest : public FakeClaudeTest {
 protected:
  // The last argument is full of characters that a command shell would act on. It must arrive as
  // one unchanged argument. The prefix at the end begins the error message when the input cannot
  // be written.
  OneShotRun run(const std::string& input = "question") {
    return OneShotRun{{"-p", "--output-format", "json", "--add-dir", "x & y %z% ^!"}, work().string(), input,
                      kInstructionSendFailedPrefix};
  }
  // Folds both outcomes into one string so that a table can compare them. `Json` dumps its keys
  // sorted, which is why `is_error` comes before `result` below although the script prints them
  // the other way round.
  static std::string outcome(const Result<Json>& r) { return r ? r.value().dump() : "failed: " + r.error(); }
};

TEST_F(OneShotRunTest, ToolGetsArgumentsFolderAndInput) {
  auto r = run_claude_once(run("line 1\n\"two\" & %three%\n"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["result"], "fake answer");
  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].args, (std::vector<std::string>{"-p", "--output-format", "json", "--add-dir", "x & y %z% ^!"}));
  EXPECT_EQ(logged[0].cwd, work().string());
  // Quotes, percent signs and the final line break have to reach the tool byte for byte.
  EXPECT_EQ(logged[0].input, "line 1\n\"two\" & %three%\n");
}

TEST_F(OneShotRunTest, OutcomesOfScriptedRuns) {
  const std::string failed = std::string("failed: ") + kToolFailedPrefix;
  // On a failing exit the message is looked for in a fixed order: the `result` of an object marked
  // `is_error`, then the error output, then standard output. A blank source is passed over, and
  // the chosen text is trimmed. With nothing printed at all, the bare prefix remains. On exit 0,
  // output that is not exactly one JSON value becomes null and is no failure.
  struct Case {
    const char* name;
    const char* script;
    std::string expect;
  } cases[] = {
      {"one JSON value with white space around it", "out   \nout {\"result\":\"ok\",\"is_error\":false}\nout \n",
       R"({"is_error":false,"result":"ok"})"},
      {"not one JSON value reads as null", "out {\"a\":1}\nout {\"b\":2}\n", "null"},
      {"plain text reads as null", "out hello\n", "null"},
      {"error output, trimmed", "out {\"result\":\"x\"}\nerr   no credit  \nexit 1\n", failed + "no credit"},
      {"standard output when the error output is blank", "out  printed  \nerr  \nexit 4\n", failed + "printed"},
      {"invalid UTF-8 becomes U+FFFD", "outesc \\xffok\nexit 1\n", failed + "\xEF\xBF\xBDok"},
      {"killed by a signal", "exit 137\n", failed},
      // Signed out, the tool prints its whole result object and ends with 1.
      {"the failed result's message",
       "out {\"type\":\"result\",\"is_error\":true,\"result\":\" Not logged in \u00b7 Please run /login \",\"usage\":{}}\n"
       "err  some warning\nexit 1\n",
       failed + "Not logged in \u00b7 Please run /login"},
      {"a failed result without a message: the error output", "out {\"is_error\":true,\"result\":\"  \"}\nerr why\nexit 1\n",
       failed + "why"},
      {"a result not marked as an error: the error output", "out {\"is_error\":false,\"result\":\"x\"}\nerr why\nexit 1\n",
       failed + "why"},
  };
  for (const auto& c : cases) {
    script("ask", c.script);
    EXPECT_EQ(outcome(run_claude_once(run())), c.expect) << c.name;
  }
}

TEST_F(OneShotRunTest, FailedInputWriteEndsAndReapsTheTool) {
  // The tool closes its input after 0.3 seconds without reading it, then hangs. One million bytes
  // do not fit into a pipe of the usual size, so the write is still under way when the reading end
  // goes. Since the tool would not end by itself, the run has to end it.
  script("ask", "spawn\nsleep 0.3\nclosein\nhang\n");
  auto r = run_claude_once(run(std::string(1'000'000, 'i')));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string(kInstructionSendFailedPrefix) + "Broken pipe (os error 32)");
  expect_one_run_ended_and_reaped();
}

TEST_F(OneShotRunTest, BothOutputsAreReadWhileTheInputIsWritten) {
  // The tool prints two million bytes on each output before it reads any input. A run that wrote
  // all its input first, or read one output to its end before the other, would block for good with
  // both sides waiting.
  script("ask", "flood 2000000\nerrflood 2000000\nreadin\nexit 0\n");
  // Started on another thread so that the wait for it can have a time limit.
  auto done = std::async(std::launch::async, [&] { return run_claude_once(run(std::string(2'000'000, 'i'))); });
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  auto r = done.get();
  ASSERT_TRUE(r) << r.error();
  // The flood is not a JSON value, so a successful run reads as null.
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(runs().at(0).input.size(), 2'000'000u);
}

TEST_F(OneShotRunTest, MissingToolIsALaunchFailure) {
  set_path(system_path().empty() ? "/nonexistent" : "/nonexistent:" + (root() / "empty").string());
  auto r = run_claude_once(run());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string(kLaunchFailedPrefix) + "No such file or directory (os error 2)");
}

TEST_F(OneShotRunTest, ToolThatCannotBeExecutedIsALaunchFailure) {
  // The literal is split because `E` is a hex digit and would otherwise be taken into the `\x7f`
  // escape. The file is found on PATH and fails only when the system tries to load it, hence error
  // 8 and not error 2.
  testing::write_file(bin() / "claude", std::string("\x7f" "ELF but not really", 19));
  auto r = run_claude_once(run());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string(kLaunchFailedPrefix) + "Exec format error (os error 8)");
}

// What the tool leaves behind when it ends goes with the run, even what ignores SIGTERM in a
// session of its own and still holds the output open.
TEST_F(OneShotRunTest, ProcessesTheToolLeavesBehindEndWithTheRun) {
  // The signal is ignored before the child is started, because a child inherits ignored signals
  // from its parent.
  script("ask", "ignoreterm\nspawnaway\nout {\"result\":\"done\"}\nexit 0\n");
  auto done = std::async(std::launch::async, [&] { return run_claude_once(run()); });
  // One run and two processes started by it make the three expected below. Their ids are gathered
  // while the run goes on in the other thread.
  const std::vector<long> tree = wait_for_processes(1, 2);
  // Declared before the first ASSERT, which leaves the test early, so that the processes are
  // covered in that case too.
  const testing::KillOnExit leftovers(tree);
  ASSERT_EQ(tree.size(), 3u);
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(testing::wait_until_ended(tree, 1s));
  // The answer survives the clean-up: what the tool printed before it ended is still returned.
  EXPECT_EQ(outcome(done.get()), R"({"result":"done"})");
}

}  // namespace
}  // namespace tovra
