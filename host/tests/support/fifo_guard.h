#pragma once
// Runs a call that is given a named pipe. Opening a pipe blocks until its other end is opened, so a
// call that wrongly opens it would hang the test run: after a deadline the guard opens the other
// end itself, lets the call return, and reports that it blocked.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace tovra::testing {

inline bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

template <typename Fn>
auto without_blocking(const std::string& fifo, Fn fn) -> std::optional<decltype(fn())> {
  auto pending = std::async(std::launch::async, fn);
  if (pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return pending.get();
  ::signal(SIGPIPE, SIG_IGN);  // a writer released this way must not end the test run
  const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (fd >= 0) ::close(fd);
  pending.wait();
  return std::nullopt;
}

}  // namespace tovra::testing
