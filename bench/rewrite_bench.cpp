// The native cost of claude_rewrite (starting the tool, its pipes, reading the JSON, the candidates)
// against a shell starting the same fake tool with the same arguments and input, 50 runs each.
// Usage: rewrite_bench FAKE_CLAUDE_DIR WORK_DIR
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assistant/rewrite.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 50;

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens the string again. The text it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FAKE_CLAUDE_DIR WORK_DIR\n", argv[0]);
    return 2;
  }
  const fs::path tool_dir = fs::absolute(argv[1]);
  const fs::path work = fs::absolute(argv[2]);
  fs::create_directories(work / "scenario");
  // The temporary stream closes at the end of the statement, so the scenario is complete on disk
  // before a run reads it.
  std::ofstream(work / "scenario" / "ask")
      << R"(out {"type":"result","is_error":false,"result":"[{\"text\":\"案一\",\"note\":\"短く\"},{\"text\":\"案二\",\"note\":\"丁寧\"},{\"text\":\"案三\",\"note\":\"具体的\"}]","modelUsage":{"claude-sonnet-4-5":{"outputTokens":40}}})"
      << "\nexit 0\n";
  // The fake tool's directory comes first, so a lookup of `claude` finds it before an installed
  // one, while `sh` and `seq` are still found further on. An unset PATH counts as empty, because a
  // null pointer must not become a string.
  const std::string path = tool_dir.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);
  setenv("FAKE_CLAUDE_SCENARIO", (work / "scenario").c_str(), 1);
  setenv("FAKE_CLAUDE_LOG", "/dev/null", 1);

  std::string prompt = "# 前の文脈\n";
  for (int i = 0; i < 600; ++i) prompt += "あ";
  prompt += "\n\n# 書き換える箇所\n導入\n\n# 後の文脈\n(なし)\n\n# 指示\n丁寧に\n";
  std::ofstream(work / "input") << prompt;

  // The baseline: one shell that starts the tool the same way, reading the same input.
  std::string line = "claude";
  // The model name has to match the one given to claude_rewrite below, or the two sides would
  // start the tool with different arguments.
  for (const auto& arg : tovra::rewrite_args("sonnet")) line += " " + shell_quoted(arg);
  std::ofstream(work / "baseline.sh") << "for i in $(seq " << kRuns << "); do " << line << " < "
                                      << shell_quoted((work / "input").string()) << " > /dev/null; done\n";

  // Three untimed runs warm the caches. Their results are dropped, since the timed loop checks its
  // own.
  for (int warm = 0; warm < 3; ++warm) (void)tovra::claude_rewrite(prompt, "sonnet");

  auto start = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    auto r = tovra::claude_rewrite(prompt, "sonnet");
    // A run that failed early would look fast, so one bad result ends the benchmark. The scenario
    // holds exactly three candidates.
    if (!r || r->candidates.size() != 3) {
      std::fprintf(stderr, "run %d failed: %s\n", i, r ? "not three candidates" : r.error().c_str());
      return 1;
    }
  }
  const double ours = seconds_since(start);

  start = Clock::now();
  const std::string command = "sh " + shell_quoted((work / "baseline.sh").string());
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the baseline failed\n");
    return 1;
  }
  const double theirs = seconds_since(start);

  // Seconds become milliseconds a run: 0.5 s over 50 runs prints as 10.0 ms.
  std::printf("claude_rewrite x%d: %.3f s (%.1f ms a run)\n", kRuns, ours, ours * 1000 / kRuns);
  std::printf("shell + fake tool x%d: %.3f s (%.1f ms a run)\n", kRuns, theirs, theirs * 1000 / kRuns);
  std::printf("ratio ours / shell: %.2fx (target: at most 1.2x)\n", ours / theirs);
  return 0;
}
