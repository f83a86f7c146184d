// Saving the assistant's conversations with 300 of them on file (about 5 MB): one
// `ask_history_apply` of a changed conversation (read, merge, the flushed temporary file, the
// backup copy and the rename, all under the lock) against the same file work done by command-line
// tools: `jq -S .` of the file to a temporary file, `cp` to the backup and `mv` over the file.
// Its own median and slowest time are printed beside the ratio.
//
//   ask_history_bench WORKDIR
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "assistant/ask_history.h"
#include "store/config_store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 15;
constexpr int kConversations = 300;
constexpr int kMessages = 12;
constexpr std::uint64_t kMax = 300;  // what the page asks to keep

double seconds_of(const std::function<void()>& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void fail_if(bool bad, const std::string& what) {
  if (!bad) return;
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// Runs one program to its end; its standard output goes to `out` (or nowhere).
void run_tool(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  fail_if(posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0,
          std::string("cannot start ") + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  fail_if(!WIFEXITED(status) || WEXITSTATUS(status) != 0, std::string(args[0]) + " failed");
}

// One warm-up, then the sorted times of `kRuns`; `prepare` runs untimed before each.
std::vector<double> sorted_times(const std::function<void()>& prepare, const std::function<void()>& run) {
  prepare();
  run();
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    times.push_back(seconds_of(run));
  }
  std::sort(times.begin(), times.end());
  return times;
}

double median(const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; }

// A stamp of the form the page writes, later for a larger n.
std::string stamp_of(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "2025-%02d-%02dT%02d:%02d:%02d.000Z", 1 + n / 40000 % 12, 1 + n / 1440 % 28,
                n / 60 % 24, n % 60, n * 7 % 60);
  return text;
}

// A conversation as the page stores it: questions and Markdown answers, mixed Japanese and ASCII,
// with the occasional attachment.
tovra::Json conversation_of(int i) {
  const std::string owner = "/home/u/docs/proj" + std::to_string(i % 40) + "/notes-" + std::to_string(i % 120) + ".md";
  const std::string answer_line =
      "- 見出しの構成を見直し、**段落** を分けると読みやすくなります。`code` と [link](sub/a.md) を含む行 " +
      std::to_string(i) + "\n";
  tovra::Json messages = tovra::Json::array();
  for (int m = 0; m < kMessages; ++m) {
    const bool question = m % 2 == 0;
    tovra::Json message = {{"role", question ? "q" : "a"},
                           {"model", "sonnet"},
                           {"effort", ""},
                           {"created", stamp_of(i * 100 + m)}};
    if (question) {
      message["text"] = "この節の論点を三つにまとめてください（" + std::to_string(m) + "）";
      message["question"] = message["text"];
      if (m == 0 && i % 5 == 0) {
        message["attachments"] = tovra::Json::array({{{"path", owner}, {"kind", "file"}}});
      }
    } else {
      std::string text = "## まとめ\n\n";
      while (text.size() < 2200) text += answer_line;
      message["text"] = text;
      message["edited"] = tovra::Json::array();
    }
    messages.push_back(std::move(message));
  }
  return {{"id", "c" + std::to_string(100000 + i)},
          {"created", stamp_of(i * 100)},
          {"updated", stamp_of(i * 100 + kMessages)},
          {"title", "会議メモの要約 " + std::to_string(i)},
          {"owner", owner},
          {"sessionId", "0f3c2a9e-" + std::to_string(i)},
          {"cwd", fs::path(owner).parent_path().string()},
          {"addDirs", tovra::Json::array()},
          {"quote", i % 3 == 0 ? "引用された段落の一部 " + std::to_string(i) : ""},
          {"targets", tovra::Json::array({owner})},
          {"thread", nullptr},
          {"messages", std::move(messages)}};
}

std::size_t conversations_in(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const tovra::Json stored = tovra::Json::parse(in);
  return stored.at("conversations").size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORKDIR\n", argv[0]);
    return 2;
  }
  const fs::path work = fs::path(argv[1]) / "ask-history";
  fs::remove_all(work);
  fs::create_directories(work);
  tovra::set_config_dir_for_tests(work);
  const fs::path file = work / tovra::kAskHistoryFile;

  std::vector<tovra::Json> all;
  for (int i = 0; i < kConversations; ++i) all.push_back(conversation_of(i));
  tovra::Json content = {{"conversations", all}, {"v", 1}};
  std::ofstream(file, std::ios::binary | std::ios::trunc) << tovra::to_stored_json(content);
  std::printf("%d conversations, %.1f MB on file, in %s; medians of %d runs after one warm-up\n\n", kConversations,
              fs::file_size(file) / 1e6, work.c_str(), kRuns);

  // Each run saves the conversation the user just continued: the oldest one, now the newest.
  std::mutex lock;
  tovra::Json changed = all.back();
  int turn = 0;
  const auto change = [&] {
    changed["updated"] = stamp_of(1'000'000 + ++turn);
    changed["messages"].back()["text"] = "回答 " + std::to_string(turn);
  };
  const std::vector<double> ours = sorted_times(change, [&] {
    tovra::AskHistoryChanges changes{{changed}, {}, kMax};
    auto saved = tovra::ask_history_apply(lock, changes);
    fail_if(!saved, saved ? "" : saved.error());
    fail_if(saved->content["conversations"].size() != kConversations, "the save lost conversations");
  });
  fail_if(fs::exists(work / "ask_history.json.tmp"), "the save left its temporary file");
  fail_if(conversations_in(work / "ask_history.bak.json") != kConversations, "the backup is not the previous file");

  const std::string temp = (work / "jq.tmp").string();
  const std::string backup = (work / "jq.bak.json").string();
  const std::vector<double> theirs = sorted_times([] {}, [&] {
    run_tool({"jq", "-S", ".", file.string()}, temp);
    run_tool({"cp", file.string(), backup});
    run_tool({"mv", temp, file.string()});
  });
  fail_if(conversations_in(file) != kConversations, "jq's copy lost conversations");

  const double ratio = median(ours) / median(theirs);
  std::printf("ask_history_apply, one upsert   %8.1f ms (slowest %.1f ms)\n", median(ours) * 1e3, ours.back() * 1e3);
  std::printf("jq -S . > tmp, cp, mv           %8.1f ms (slowest %.1f ms)\n", median(theirs) * 1e3,
              theirs.back() * 1e3);
  std::printf("ratio %.2fx (target <= 1.5x) %s\n", ratio, ratio <= 1.5 ? "ok" : "OVER");
  tovra::set_config_dir_for_tests(std::nullopt);
  return 0;
}
