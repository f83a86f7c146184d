/*
 * Checks how a list is divided into ranges and how those ranges are run and joined. The number of
 * ranges is worked out first and handed to the runner, which calls the given function once for
 * each. The functions write to locals of the test, so results are read only after the join, which
 * also passes on an exception.
 */
#include "commands/parallel_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace tovra {
namespace {

TEST(RangeCount, OneRangePerCoreWhileRangesStayLongEnough) {
  struct Case {
    const char* name;
    std::size_t count, min_range, cores, expected;
  };
  // The count is divided by the minimum, rounded down, and held between 1 and the number of cores:
  // 5500 / 1000 gives 5, and 30000 / 1000 gives 30, cut to 8. A minimum of 0 must not lead to a
  // division by zero.
  const Case cases[] = {
      {"empty_list", 0, 1000, 8, 1},
      {"shorter_than_two_ranges", 1999, 1000, 8, 1},
      {"two_ranges_exactly", 2000, 1000, 8, 2},
      {"limited_by_length", 5500, 1000, 8, 5},
      {"limited_by_cores", 30000, 1000, 8, 8},
      {"no_core_count_known", 30000, 1000, 0, 1},
      {"no_minimum", 3, 0, 8, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(range_count(c.count, c.min_range, c.cores), c.expected) << c.name;
  }
}

// Every item is worked on exactly once, in ranges that follow each other without gaps.
TEST(ParallelRanges, CoversEveryItemOnceInContiguousRanges) {
  const std::size_t cores = std::thread::hardware_concurrency();
  for (const std::size_t count : {0u, 1u, 7u, 1999u, 2000u, 10007u}) {
    SCOPED_TRACE(count);
    // Atomic, so that an item wrongly given to two ranges is counted as 2 instead of being a data
    // race.
    std::vector<std::atomic<int>> seen(count);
    std::mutex mu;
    const std::size_t wanted = ranges_here(count, 1000);
    ASSERT_EQ(wanted, range_count(count, 1000, cores));
    std::vector<std::pair<std::size_t, std::size_t>> ranges(wanted, {0, 0});
    std::vector<int> ran(wanted, 0);
    ParallelRanges run(count, wanted, [&](std::size_t range, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) seen[i]++;
      std::lock_guard<std::mutex> lock(mu);
      ranges[range] = {begin, end};
      ran[range]++;
    });
    run.join();
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
    // Numbered in order, each starting where the one before ended.
    std::size_t next = 0;
    for (std::size_t r = 0; r < wanted; ++r) {
      // An empty list still runs its one range, with begin and end both 0.
      EXPECT_EQ(ran[r], 1) << "range " << r;
      EXPECT_EQ(ranges[r].first, next) << "range " << r;
      next = ranges[r].second;
    }
    EXPECT_EQ(next, count);
  }
}

TEST(ParallelRanges, JoinThrowsWhatARangeThrew) {
  // Ten items make a single range, so nothing else is left to finish; 20000 allow several where
  // there are enough cores.
  for (const std::size_t count : {10u, 20000u}) {
    SCOPED_TRACE(count);
    std::atomic<int> finished{0};
    std::atomic<std::size_t> first_end{0};
    ParallelRanges run(count, ranges_here(count, 1000), [&](std::size_t, std::size_t begin, std::size_t end) {
      if (begin == 0) {
        first_end = end;
        throw std::runtime_error("first range failed");
      }
      finished += static_cast<int>(end - begin);
    });
    // EXPECT_THROW looks at the type alone, so the inner catch checks the message and throws
    // again.
    EXPECT_THROW(
        {
          try {
            run.join();
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "first range failed");
            throw;
          }
        },
        std::runtime_error);
    // The other ranges still ran to their end.
    EXPECT_EQ(static_cast<std::size_t>(finished.load()), count - first_end.load());
  }
}

}  // namespace
}  // namespace tovra
