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

inline std::vector<std::string> take_open_requests(ManagedState& s) {
  return s.pending_open_paths.with([](auto& v) { return std::exchange(v, {}); });
}

}  // namespace tovra
