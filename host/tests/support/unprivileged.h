#pragma once
// Permission checks do not apply to root: a test that needs a refused write runs that write as an
// ordinary user when the test run is root.
#include <unistd.h>

namespace tovra::testing {

class Unprivileged {
 public:
  static constexpr uid_t kNobody = 65534;
  Unprivileged() : was_root_(::geteuid() == 0) {
    if (was_root_) ok_ = ::seteuid(kNobody) == 0;
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;
  ~Unprivileged() {
    if (was_root_ && ok_) (void)!::seteuid(0);
  }
  bool ok() const { return !was_root_ || ok_; }

 private:
  bool was_root_;
  bool ok_ = true;
};

}  // namespace tovra::testing
