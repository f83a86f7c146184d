#pragma once
// The launch file and the queue of open requests, each taken by the page once.
#include <optional>
#include <string>
#include <vector>

#include "app/managed_state.h"

namespace tovra {

// The launch file; every later call gives nothing.
inline std::optional<std::string> take_launch_file(ManagedState& s) {
  return s.launch_file.with([](auto& v) { return std::exchange(v, std::nullopt); });
}

// The queued open requests and what later starts handed to the window and its page has not
// been sent yet.
inline std::vector<std::string> take_open_requests(ManagedState& s, const std::string& caller) {
  std::vector<std::string> out = s.pending_open_paths.with([](auto& v) { return std::exchange(v, {}); });
  for (auto& path : s.handed_over_paths.take(caller)) out.push_back(std::move(path));
  return out;
}

}  // namespace tovra
