/*
 * Tracks each tab sent to a window from offer to outcome. The sender offers a payload and waits on
 * the returned id; the target page reads its pending entries and confirms them, or the window is
 * forgotten, and either change wakes the waiter. An entry leaves the map only in wait, so each
 * offer needs one.
 */
#include "app/tab_handoffs.h"

namespace tovra {

std::uint64_t TabHandoffs::offer(const std::string& label, OJson payload) {
  std::lock_guard<std::mutex> hold(mutex_);
  const std::uint64_t id = next_id_++;
  entries_.emplace(id, Entry{label, std::move(payload)});
  return id;
}

std::vector<PendingAdoption> TabHandoffs::pending(const std::string& label) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<PendingAdoption> out;
  for (const auto& [id, e] : entries_) {
    // The payload is copied and the entry stays pending, so a page that loads again before
    // confirming still finds it.
    if (e.label == label && e.state == State::Pending) out.push_back({id, e.payload});
  }
  return out;
}

bool TabHandoffs::confirm(const std::string& label, std::uint64_t id) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = entries_.find(id);
    // Only the window the tab was offered to can confirm it, and only once.
    if (it == entries_.end() || it->second.label != label || it->second.state != State::Pending) return false;
    it->second.state = State::Delivered;
  }
  changed_.notify_all();
  return true;
}

HandoffOutcome TabHandoffs::wait(std::uint64_t id, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return HandoffOutcome::TimedOut;
  // The lock is released while waiting; other inserts into a std::map leave this iterator valid. A
  // confirmation that came before the wait returns at once.
  changed_.wait_for(hold, timeout, [&] { return it->second.state != State::Pending; });
  const State state = it->second.state;
  // After a timeout the id is gone, so a late confirm gets false and the tab is not counted as
  // delivered.
  entries_.erase(it);
  if (state == State::Delivered) return HandoffOutcome::Delivered;
  if (state == State::Gone) return HandoffOutcome::WindowGone;
  return HandoffOutcome::TimedOut;
}

void TabHandoffs::forget_window(const std::string& label) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& [id, e] : entries_) {
      if (e.label == label && e.state == State::Pending) e.state = State::Gone;
    }
  }
  changed_.notify_all();
}

}  // namespace tovra
