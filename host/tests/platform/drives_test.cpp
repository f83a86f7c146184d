/*
 * Checks properties of what list_drives returns, not an exact list, because the mounted folders
 * differ from machine to machine.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace tovra {
namespace {

TEST(ListDrives, GivesTheRootFirstThenBrowsableFoldersInOrder) {
  const auto roots = platform::list_drives();
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots.front(), "/");
  EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
  // adjacent_find compares neighbours alone, so it rules out duplicates only because the list is
  // sorted.
  EXPECT_EQ(std::adjacent_find(roots.begin(), roots.end()), roots.end());
  for (const auto& r : roots) {
    struct stat st {};
    EXPECT_TRUE(::stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << r;
    for (const char* system : {"/proc", "/sys", "/dev", "/snap", "/boot"}) {
      // The added slash keeps a folder such as /development from matching /dev.
      EXPECT_FALSE(r.starts_with(std::string(system) + "/") || r == system) << r;
    }
    EXPECT_TRUE(!r.starts_with("/run") || r.starts_with("/run/media/")) << r;
  }
}

}  // namespace
}  // namespace tovra
