// The status probe against the fake tool: what it runs, how it reads the answers, and how it ends
// a tool that hangs or prints too much.
#include <gtest/gtest.h>

#include "assistant/claude_status.h"
#include "assistant_test_support.h"

namespace tovra {
namespace {

using namespace std::chrono_literals;
using testing::FakeClaudeTest;

class ClaudeProbeTest : public FakeClaudeTest {};

TEST_F(ClaudeProbeTest, StatesFromTheToolsAnswers) {
  // Signed out needs both signs, `loggedIn` false and exit code 1; the same JSON with exit 0
  // counts as unavailable. A version is read from `2.2.0 (Claude Code)` as well as from a bare
  // number, while `2.0.14-beta` is refused. Once the version is known it stays in the status,
  // whatever the sign-in check says.
  struct Case {
    const char* name;
    const char* version_script;  // nullptr: the fake's own answer
    const char* auth_script;
    const char* state;
    std::optional<std::string> version;
  } cases[] = {
      {"signed in", nullptr, nullptr, kStateReady, "2.1.3"},
      {"signed out", nullptr, "out {\"loggedIn\": false}\nexit 1\n", kStateSignedOut, "2.1.3"},
      {"signed out but exit 0", nullptr, "out {\"loggedIn\": false}\nexit 0\n", kStateUnavailable, "2.1.3"},
      {"auth prints no JSON", nullptr, "out Not logged in\nexit 1\n", kStateUnavailable, "2.1.3"},
      {"bare version with a line break", "out 2.0.14\n", nullptr, kStateReady, "2.0.14"},
      {"beta version", "out 2.0.14-beta\n", nullptr, kStateUnavailable, std::nullopt},
      {"version fails", "err boom\nexit 3\n", nullptr, kStateUnavailable, std::nullopt},
      {"version waits for input: reads the end at once", "readin\nout 2.2.0 (Claude Code)\n", nullptr, kStateReady, "2.2.0"},
      {"too much output", "flood 70000\n", nullptr, kStateUnavailable, std::nullopt},
  };
  for (const auto& c : cases) {
    // Scripts are files that outlive a pass, so the previous case's are removed and a null entry
    // really means the fake's own answer. Removing a file that is not there is no error.
    std::filesystem::remove(scenario() / "version");
    std::filesystem::remove(scenario() / "auth");
    if (c.version_script) script("version", c.version_script);
    if (c.auth_script) script("auth", c.auth_script);
    const ClaudeStatus s = probe_claude_status();
    EXPECT_EQ(s.state, c.state) << c.name;
    EXPECT_EQ(s.version, c.version) << c.name;
  }
}

TEST_F(ClaudeProbeTest, RunsVersionThenAuthInTheTemporaryFolder) {
  const ClaudeStatus s = probe_claude_status();
  EXPECT_EQ(s.state, kStateReady);
  const auto r = runs();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].args, (std::vector<std::string>{"--version"}));
  EXPECT_EQ(r[1].args, (std::vector<std::string>{"auth", "status"}));
  // Resolved to its real path, since the temporary folder may be reached through a link while a
  // process sees its working folder without links.
  const auto temp = std::filesystem::canonical(std::filesystem::temp_directory_path()).string();
  EXPECT_EQ(r[0].cwd, temp);
  EXPECT_EQ(r[1].cwd, temp);
}

TEST_F(ClaudeProbeTest, NoAuthRunWhenTheVersionFails) {
  script("version", "exit 1\n");
  EXPECT_EQ(probe_claude_status().state, kStateUnavailable);
  // The single run is the version query: without a version, the sign-in check is not started.
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(ClaudeProbeTest, OutputOfExactlyTheCapIsKept) {
  // 65536 bytes are kept whole. One byte more gives no result at all instead of a shortened one,
  // so cut-off output is never read as an answer.
  script("version", "flood 65536\n");
  auto out = run_cli_probe((bin() / "claude").string(), ProbeMode::Version);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes.size(), kProbeOutputCap);
  script("version", "flood 65537\n");
  EXPECT_FALSE(run_cli_probe((bin() / "claude").string(), ProbeMode::Version));
}

TEST_F(ClaudeProbeTest, HangingToolIsEndedWithEverythingItStarted) {
  // The version is printed in full before the tool hangs, yet the probe gives no result: output
  // counts only if the tool also ends within the limit.
  script("version", "spawn\nout 2.1.3\nhang\n");
  const auto started = std::chrono::steady_clock::now();
  auto out = run_cli_probe((bin() / "claude").string(), ProbeMode::Version, 2s);
  EXPECT_FALSE(out);
  // The limit is 2 seconds; the rest is slack for ending the processes on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  const auto r = runs();
  ASSERT_EQ(r.size(), 1u);
  std::vector<long> tree = spawned();
  ASSERT_EQ(tree.size(), 2u);
  // `spawned` lists only what the tool started, so the tool's own process is added before all
  // three are waited for.
  tree.push_back(r[0].pid);
  // Signalled before the probe returned; a killed process may take a moment to go.
  EXPECT_TRUE(testing::wait_until_ended(tree, 1s));
}

TEST_F(ClaudeProbeTest, LeftoverChildrenDoNotHoldTheAnswerBack) {
  // The tool ends but leaves a child that keeps its output open.
  script("version", "spawn\nout 2.1.3\nexit 0\n");
  // The child still holds the output open, so a probe that read until the end of the stream would
  // use up its 5 seconds. The tool's own exit has to be enough for the answer.
  auto out = run_cli_probe((bin() / "claude").string(), ProbeMode::Version, 5s);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "2.1.3\n");
  EXPECT_TRUE(testing::wait_until_ended(spawned(), 1s));
}

TEST_F(ClaudeProbeTest, MissingWhenOnlyRelativeOrNoEntriesHoldTheTool) {
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(root());
  // The relative entry `bin` is read from the working folder set above. It must not be used, so
  // the state is missing and nothing runs.
  set_path("bin:" + system_path());
  const ClaudeStatus s = probe_claude_status();
  EXPECT_EQ(s.state, kStateMissing);
  EXPECT_EQ(s.version, std::nullopt);
  EXPECT_EQ(s.message, kMissingMessage);
  EXPECT_TRUE(runs().empty());
  std::filesystem::current_path(before);
}

TEST_F(ClaudeProbeTest, CommandsAnswerVersionOrMessage) {
  // When ready, the answer is the bare version; otherwise the status message becomes the error.
  auto ready = claude_available();
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, "2.1.3");

  script("auth", "out {\"loggedIn\": false}\nexit 1\n");
  auto signed_out = claude_available();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), kSignedOutMessage);

  // The sign-in script from above still applies. This call succeeds all the same and carries the
  // signed-out state inside its answer.
  auto onboarding = onboarding_status();
  ASSERT_TRUE(onboarding);
  EXPECT_EQ((*onboarding)["appVersion"], "0.14.5");
  EXPECT_EQ((*onboarding)["claude"]["state"], kStateSignedOut);
  EXPECT_EQ((*onboarding)["claude"]["version"], "2.1.3");
}

}  // namespace
}  // namespace tovra
