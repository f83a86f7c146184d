/*
 * Keeps, under one mutex, the labels whose page listens and the paths waiting for each label. A
 * path is queued only while its label is not listening, and subscribing marks the label and
 * empties its queue under the same lock, so no path can slip in between and be stranded.
 */
#include "app/open_path_queue.h"

#include <utility>

namespace tovra {

bool OpenPathQueue::listening_or_queue(const std::string& label, const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (listening_.count(label)) return true;
  waiting_[label].push_back(path);
  return false;
}

std::vector<std::string> OpenPathQueue::page_listens(const std::string& label) {
  std::lock_guard<std::mutex> hold(mutex_);
  listening_.insert(label);
  return take_locked(label);
}

void OpenPathQueue::page_gone(const std::string& label) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Paths arriving from here on are queued until page_listens is called again.
  listening_.erase(label);
}

std::vector<std::string> OpenPathQueue::forget_window(const std::string& label) {
  std::lock_guard<std::mutex> hold(mutex_);
  listening_.erase(label);
  return take_locked(label);
}

std::vector<std::string> OpenPathQueue::take(const std::string& label) {
  std::lock_guard<std::mutex> hold(mutex_);
  return take_locked(label);
}

// The caller must already hold mutex_, which cannot be locked twice by one thread. Paths come out
// in arrival order, and a second take gives an empty list.
std::vector<std::string> OpenPathQueue::take_locked(const std::string& label) {
  auto it = waiting_.find(label);
  if (it == waiting_.end()) return {};
  std::vector<std::string> out = std::move(it->second);
  waiting_.erase(it);
  return out;
}

}  // namespace tovra
