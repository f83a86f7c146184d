#pragma once

#include <cerrno>

#include <unistd.h>

namespace tovra {

// A file descriptor closed when it goes out of scope. `close()` closes it early and reports the
// result: closing is where late write errors surface (network file systems), so writers check it.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // 0, or the errno of the failed close (errno itself is left as the close set it).
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace tovra
