#pragma once
// This process's open descriptors, counted from /proc: the server under test runs in the same
// process, so its files and sockets are among them.
#include <filesystem>

namespace tovra::testing_fds {

inline int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the iterator's own
}

// How many are open on path.
inline int open_descriptors_on(const std::filesystem::path& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == path) ++count;
  }
  return count;
}

}  // namespace tovra::testing_fds
