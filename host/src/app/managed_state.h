#pragma once
// The process-wide state that commands and handlers reach. Each object has its own lock and no
// code path holds two of them at once.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/json.h"
#include "app/open_path_queue.h"
#include "app/tab_handoffs.h"
#include "platform/speech.h"

namespace tovra {

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}
  // Runs fn with the value while holding the lock; returns what fn returns.
  template <typename Fn>
  auto with(Fn&& fn) {
    std::lock_guard<std::mutex> hold(mutex_);
    return fn(value_);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

struct AskRuns {
  Guarded<std::map<std::string, pid_t>> pids;  // request id -> the job of a running tool
  Guarded<std::set<std::string>> cancelled;     // request ids cancelled by the page
};

// Declared in the order the state is registered at start-up.
struct ManagedState {
  Guarded<std::optional<std::string>> launch_file;
  Guarded<std::vector<std::string>> pending_open_paths;
  Guarded<std::map<std::string, Json>> init_payloads;  // window label -> its start instructions
  Guarded<std::string> last_focused{"main"};
  Guarded<Json> session_store{Json::object()};  // window label -> session snapshot
  std::mutex recent_lock;
  std::mutex saved_groups_lock;
  std::mutex ask_history_lock;
  AskRuns ask_runs;
  TabHandoffs tab_handoffs;  // tabs sent to a window, kept until its page confirms them
  OpenPathQueue handed_over_paths;  // later starts' documents, kept until the window's page listens
  // window label -> the utterance its page is hearing
  Guarded<std::map<std::string, std::shared_ptr<platform::Utterance>>> speech_runs;
};

// The number of the next additional window ("win-N"). Never wraps: at the maximum no window is made.
extern std::atomic<std::uint64_t> NEXT_WINDOW_NUMBER;

}  // namespace tovra
