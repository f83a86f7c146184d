// The tool's runs end with the program: on its way out, and when it dies without one. A child of
// the test stands in for the program, so that its exit and its death are real; the fake tool
// ignores SIGTERM and leaves a grandchild in a session of its own.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

#include "assistant/ask_stream.h"
#include "assistant/one_shot_run.h"
#include "assistant_test_support.h"
#include "platform/process.h"

namespace tovra {
namespace {

using namespace std::chrono_literals;
using testing::FakeClaudeTest;

constexpr const char* kStubbornTool = "ignoreterm\nspawnaway\nhang\n";

OneShotRun one_shot(const std::string& cwd) { return {{"-p", "--output-format", "json"}, cwd, "q", "send: "}; }

// Runs body in a child process and gives its id; the child ends with what body answers, without
// running any destructor (a run still going would wait for its tool).
pid_t in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

// The child's exit code, or -1 when it had not ended within the limit (it is then killed).
int exit_code_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
}

bool all_ended(const std::vector<long>& pids) {
  for (long p : pids) {
    if (!testing::process_ended(p)) return false;
  }
  return true;
}

class ToolJobsTest : public FakeClaudeTest {};

TEST_F(ToolJobsTest, ProgramExitEndsEveryRunsProcessesBeforeItReturns) {
  script("ask", kStubbornTool);
  const pid_t program = in_child([&] {
    AskRuns ask_runs;
    testing::RecordingChannel channel;
    const AskStreamRequest question{"req-1", "q", work().string(), {}, std::nullopt, std::nullopt};
    auto streamed = std::async(std::launch::async, [&] { return claude_ask_stream(ask_runs, question, channel); });
    auto once = std::async(std::launch::async, [&] { return run_claude_once(one_shot(work().string())); });
    const auto tree = wait_for_processes(2, 4);
    if (tree.size() != 6) return 2;
    platform::end_all_jobs(5s);
    if (!all_ended(tree)) return 3;
    // Both runs come to their end, and a run asked for afterwards starts nothing.
    if (streamed.wait_for(5s) != std::future_status::ready || once.wait_for(5s) != std::future_status::ready) return 4;
    if (run_claude_once(one_shot(work().string())) || tool_pids().size() != 2) return 5;
    return 0;
  });
  const int code = exit_code_within(program, 30s);
  const std::vector<long> tree = wait_for_processes(2, 4);
  const testing::KillOnExit leftovers(tree);
  EXPECT_EQ(code, 0) << "2: the runs did not start, 3: a process outlived the exit path, 4: a run did not end, "
                        "5: a run started after the exit";
  EXPECT_EQ(tree.size(), 6u);
  EXPECT_TRUE(testing::wait_until_ended(tree, 1s));
}

TEST_F(ToolJobsTest, AProgramThatDiesTakesItsRunsProcessesWithIt) {
  script("ask", kStubbornTool);
  const pid_t program = in_child([&] {
    auto once = std::async(std::launch::async, [&] { return run_claude_once(one_shot(work().string())); });
    std::this_thread::sleep_for(60s);
    return 1;
  });
  const std::vector<long> tree = wait_for_processes(1, 2);
  const testing::KillOnExit leftovers(tree);
  ::kill(program, SIGKILL);
  EXPECT_EQ(exit_code_within(program, 5s), 128 + SIGKILL);
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_TRUE(testing::wait_until_ended(tree, 5s));
}

}  // namespace
}  // namespace tovra
