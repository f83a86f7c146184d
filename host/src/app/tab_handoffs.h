#pragma once
// Tabs sent to another window wait here until that window's page has taken them. A page that is
// still starting, or reloading, misses the event; it finds the tabs here once it has subscribed, and
// the sending page lets its tabs go only when the receiving page confirmed it adopted them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"

namespace tovra {

struct PendingAdoption {
  std::uint64_t id = 0;
  OJson payload;
};

enum class HandoffOutcome { Delivered, WindowGone, TimedOut };

class TabHandoffs {
 public:
  // Keeps the payload for the window; the id names it in the event and in the page's confirmation.
  std::uint64_t offer(const std::string& label, OJson payload);
  // What the window has not confirmed yet, oldest first; nothing is removed.
  std::vector<PendingAdoption> pending(const std::string& label);
  // The window's page adopted it. False when the id is unknown to that window (already confirmed,
  // withdrawn after the sender gave up, or sent to another window).
  bool confirm(const std::string& label, std::uint64_t id);
  // Blocks the sender until the window confirmed, the window is gone or the time is up. When it is
  // not delivered the payload is withdrawn, so a late page cannot adopt tabs the sender kept.
  HandoffOutcome wait(std::uint64_t id, std::chrono::milliseconds timeout);
  // The window was destroyed: what waited for it will never be delivered.
  void forget_window(const std::string& label);

 private:
  enum class State { Pending, Delivered, Gone };
  struct Entry {
    std::string label;
    OJson payload;
    State state = State::Pending;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace tovra
