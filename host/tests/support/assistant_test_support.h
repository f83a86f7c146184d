#pragma once
// A sandbox for runs of the fake `claude` tool: its own PATH, scripts, log and working folder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/call.h"
#include "platform/process.h"
#include "test_locations.h"

namespace tovra::testing {

namespace fs = std::filesystem;

inline fs::path fake_claude_source() {
  // Not from __FILE__, which a compiler cache may have made relative to the build folder.
  return fs::path(TOVRA2_TEST_FIXTURES) / "fake-claude" / "claude";
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct LoggedRun {
  long pid = 0;
  std::vector<std::string> args;
  std::string cwd;
  std::string input;
};

// A process that has ended: gone, or a zombie that nobody reaps (this machine's init does not).
inline bool process_ended(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

inline bool wait_until_ended(const std::vector<long>& pids, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool all = true;
    for (long p : pids) all = all && process_ended(p);
    if (all) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class FakeClaudeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tovra-fake-claude-XXXXXX";
    platform::use_job_keeper(TOVRA2_TEST_JOB_KEEPER);
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = fs::canonical(pattern);
    fs::create_directories(bin());
    fs::create_directories(scenario());
    fs::create_directories(work());
    ASSERT_TRUE(fs::exists(fake_claude_source())) << fake_claude_source();
    fs::copy_file(fake_claude_source(), bin() / "claude");
    fs::permissions(bin() / "claude", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    set_path(bin().string() + ":" + saved_path_);
    setenv("FAKE_CLAUDE_LOG", log().c_str(), 1);
    setenv("FAKE_CLAUDE_SCENARIO", scenario().c_str(), 1);
    setenv("FAKE_CLAUDE_PIDS", pids_file().c_str(), 1);
  }

  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("FAKE_CLAUDE_LOG");
    unsetenv("FAKE_CLAUDE_SCENARIO");
    unsetenv("FAKE_CLAUDE_PIDS");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void set_path(const std::string& value) { setenv("PATH", value.c_str(), 1); }
  // The system's own folders, for the fake's bash and coreutils.
  const std::string& system_path() const { return saved_path_; }

  fs::path bin() const { return root_ / "bin"; }
  fs::path scenario() const { return root_ / "scenario"; }
  fs::path work() const { return root_ / "work"; }
  fs::path log() const { return root_ / "runs.log"; }
  fs::path pids_file() const { return root_ / "pids"; }
  const fs::path& root() const { return root_; }

  // The script the fake plays in one mode: "version", "auth" or "ask".
  void script(const std::string& mode, const std::string& lines) { write_file(scenario() / mode, lines); }

  std::vector<LoggedRun> runs() const {
    const std::string text = read_file(log());
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (auto nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
      fields.push_back(text.substr(start, nul - start));
      start = nul + 1;
    }
    std::vector<LoggedRun> out;
    for (std::size_t i = 0; i + 2 < fields.size();) {
      if (fields[i] != "run") break;
      LoggedRun r;
      r.pid = std::stol(fields[i + 1]);
      const std::size_t argc = std::stoul(fields[i + 2]);
      i += 3;
      for (std::size_t k = 0; k < argc && i < fields.size(); ++k) r.args.push_back(fields[i++]);
      if (i < fields.size()) r.cwd = fields[i++];
      if (i < fields.size()) r.input = fields[i++];
      out.push_back(std::move(r));
    }
    return out;
  }

  // The processes the fake started with "spawn".
  std::vector<long> spawned() const {
    std::vector<long> out;
    std::istringstream in(read_file(pids_file()));
    for (long p; in >> p;) out.push_back(p);
    return out;
  }
  // The only run is over: the tool itself reaped (not even a zombie left), and what it spawned
  // signalled (a killed process may take a moment to go).
  void expect_one_run_ended_and_reaped() const {
    const auto logged = runs();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(logged[0].pid)));
    const auto tree = spawned();
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_TRUE(wait_until_ended(tree, std::chrono::seconds(1)));
  }
  // The tools the log names. Runs at the same time interleave their records (one's header may land
  // inside another's input), so only each header's "run", pid is looked for.
  std::vector<long> tool_pids() const {
    const std::string text = read_file(log());
    const std::string header("run\0", 4);
    std::vector<long> out;
    for (auto at = text.find(header); at != std::string::npos; at = text.find(header, at + 1)) {
      const auto digits = at + header.size();
      const auto end = text.find('\0', digits);
      const std::string pid = text.substr(digits, end == std::string::npos ? 0 : end - digits);
      if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos) out.push_back(std::stol(pid));
    }
    return out;
  }
  // Every process of the runs so far: the tools and what they spawned, once there are as many as
  // expected (or, on a machine under load, after up to 20 s with fewer).
  std::vector<long> wait_for_processes(std::size_t tools, std::size_t spawned_count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const auto logged = tool_pids();
      auto pids = spawned();
      if ((logged.size() >= tools && pids.size() >= spawned_count) || std::chrono::steady_clock::now() >= deadline) {
        pids.insert(pids.end(), logged.begin(), logged.end());
        return pids;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // "spawn" records its pids from processes of their own, a moment after the fake goes on.
  std::vector<long> wait_for_spawned(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto pids = spawned();
    while (pids.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pids = spawned();
    }
    return pids;
  }

 private:
  fs::path root_;
  std::string saved_path_;
};

// Ends processes a failing test would otherwise leave behind (and wait for).
class KillOnExit {
 public:
  explicit KillOnExit(std::vector<long> pids) : pids_(std::move(pids)) {}
  ~KillOnExit() {
    for (long p : pids_) ::kill(static_cast<pid_t>(p), SIGKILL);
  }

 private:
  std::vector<long> pids_;
};

// Records what a run sends to the page.
class RecordingChannel : public Channel {
 public:
  void send(const OJson& message) override {
    std::lock_guard<std::mutex> hold(lock_);
    messages_.push_back(message);
    changed_.notify_all();
  }
  std::vector<OJson> messages() {
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
  }
  bool wait_for_messages(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return messages_.size() >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<OJson> messages_;
};

}  // namespace tovra::testing
