// Recording an opened file in a full history (recent.json with 500 opens, 100 closed tabs and 20
// closed windows of 50 tabs) against the same file work done by tools: jq -S . of the file into a
// temporary file, cp of the file to its backup and mv of the temporary file over it. Prints both
// medians and the ratio ours / theirs with its target.
//
//   recent_bench WORKDIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "commands/recent.h"
#include "run_tool.h"
#include "store/config_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tovra::Json;

constexpr int kRuns = 20;
constexpr int kWindowTabs = 50;
constexpr double kTarget = 1.5;

// A tool that fails would make the comparison meaningless.
void run_tool(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
  if (bench::run_tool(argv, out) == 0) return;
  std::fprintf(stderr, "%s failed\n", argv[0].c_str());
  std::exit(2);
}

// One warm-up, then the median of `runs`.
double median_seconds(int runs, const std::function<void()>& run) {
  run();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void fail_if(bool bad, const char* what) {
  if (!bad) return;
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

std::string doc_path(const char* kind, int i) {
  return "/home/user/ドキュメント/project-" + std::to_string(i % 17) + "/" + kind + "-" + std::to_string(i) + ".md";
}

// A closed window's snapshot in session.json's form: two project tabs sharing its 50 tabs, some grouped.
Json window_snapshot(int w) {
  Json workspaces = Json::array();
  for (int s = 0; s < 2; ++s) {
    Json tabs = Json::array();
    for (int t = 0; t < kWindowTabs / 2; ++t) {
      Json tab{{"path", doc_path("window", w * 100 + s * 50 + t)}, {"groupId", nullptr}};
      if (t < 8) tab["groupId"] = "g-" + std::to_string(w) + "-" + std::to_string(s);
      tabs.push_back(std::move(tab));
    }
    Json groups = Json::array({Json{{"id", "g-" + std::to_string(w) + "-" + std::to_string(s)},
                                    {"name", "グループ " + std::to_string(s)}, {"color", "#1a73e8"}, {"collapsed", false}}});
    workspaces.push_back(Json{{"rootDir", "/home/user/ドキュメント/project-" + std::to_string(w)},
                              {"active", 3}, {"groups", groups}, {"tabs", tabs}});
  }
  return Json{{"v", 1}, {"activeWs", 0}, {"sidebar", true}, {"split", nullptr}, {"workspaces", workspaces}};
}

Json full_history(std::uint64_t at) {
  Json opens = Json::array();
  for (std::size_t i = 0; i < tovra::kRecentOpensCap; ++i) opens.push_back(Json{{"path", doc_path("open", int(i))}, {"at", at - i * 1000}});
  Json closed = Json::array();
  for (std::size_t i = 0; i < tovra::kRecentClosedTabsCap; ++i) closed.push_back(Json{{"path", doc_path("closed", int(i))}, {"at", at - i * 1000}});
  Json windows = Json::array();
  for (std::size_t i = 0; i < tovra::kRecentClosedWindowsCap; ++i) {
    windows.push_back(Json{{"id", "cw-" + std::to_string(at - i)}, {"label", "win-" + std::to_string(i)},
                           {"at", at - i * 1000}, {"snapshot", window_snapshot(int(i))}});
  }
  return Json{{"v", 1}, {"opens", opens}, {"closedTabs", closed}, {"closedWindows", windows}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORKDIR\n", argv[0]);
    return 2;
  }
  const fs::path work = argv[1];
  const fs::path ours = work / "ours";
  const fs::path theirs = work / "theirs";
  fs::remove_all(ours);
  fs::remove_all(theirs);
  fs::create_directories(ours);
  fs::create_directories(theirs);

  // Written twice, so the backup exists before the first timed run, as it does after any use.
  std::uint64_t now = 1'765'000'000'000ULL;
  tovra::set_config_dir_for_tests(ours);
  const Json history = full_history(now);
  fail_if(!tovra::write_config_json("recent.json", history, "履歴").ok(), "cannot write recent.json");
  fail_if(!tovra::write_config_json("recent.json", history, "履歴").ok(), "cannot write recent.json");
  const fs::path file = ours / "recent.json";
  const auto bytes = fs::file_size(file);
  fs::copy_file(file, theirs / "recent.json");
  fs::copy_file(file, theirs / "recent.bak.json");

  tovra::App app;
  int opened = 0;
  std::string last;
  const double mine = median_seconds(kRuns, [&] {
    // A new file every time and a later clock, so every call records and cuts the list.
    last = doc_path("new", opened++);
    now += 1000;
    auto r = tovra::recent_add_open(app, last, [now] { return now; });
    fail_if(!r.ok(), "recent_add_open failed");
  });
  const Json after = tovra::load_recent();
  fail_if(after["opens"].size() != tovra::kRecentOpensCap || after["opens"][0]["path"] != last ||
              after["closedWindows"].size() != tovra::kRecentClosedWindowsCap,
          "the history was not kept full with the newest open first");

  const std::string main_file = (theirs / "recent.json").string();
  const std::string backup = (theirs / "recent.bak.json").string();
  const std::string temp = (theirs / "recent.json.tmp").string();
  const double tools = median_seconds(kRuns, [&] {
    run_tool({"jq", "-S", ".", main_file}, temp);
    run_tool({"cp", main_file, backup});
    run_tool({"mv", temp, main_file});
  });

  std::printf("recent.json of %.0f KiB (%zu opens, %zu closed tabs, %zu closed windows of %d tabs) in %s\n",
              bytes / 1024.0, tovra::kRecentOpensCap, tovra::kRecentClosedTabsCap, tovra::kRecentClosedWindowsCap,
              kWindowTabs, work.c_str());
  std::printf("medians of %d runs after one warm-up\n\n", kRuns);
  const double ratio = mine / tools;
  std::printf("recent_add_open %8.2f ms   jq -S . > tmp; cp to backup; mv %8.2f ms   ratio %.2fx  (target <= %.1fx) %s\n",
              mine * 1e3, tools * 1e3, ratio, kTarget, ratio <= kTarget ? "ok" : "OVER");
  tovra::set_config_dir_for_tests(std::nullopt);
  return 0;
}
