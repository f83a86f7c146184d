/*
 * Lowers the process's soft limit on open files and checks that raise_descriptor_limit lifts it to
 * the hard limit and returns that value.
 */
#include "platform/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tovra {
namespace {

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max < 512) GTEST_SKIP() << "the hard limit leaves no room to lower the soft one";
  rlimit lowered = saved;
  lowered.rlim_cur = 256;  // as low as a desktop session may start a program
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

  const std::uint64_t now = platform::raise_descriptor_limit();
  rlimit after{};
  getrlimit(RLIMIT_NOFILE, &after);
  // Restored before anything is checked, so later tests in this process run under its own limit.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(after.rlim_cur, saved.rlim_max);
  EXPECT_EQ(now, static_cast<std::uint64_t>(saved.rlim_max));
}

}  // namespace
}  // namespace tovra
