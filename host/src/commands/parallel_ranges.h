#pragma once
// Work over the items of a list split between threads, each taking one contiguous range.
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace tovra {

// work(range, begin, end): the range's number (0 first) and its items [begin, end).
using RangeWork = std::function<void(std::size_t range, std::size_t begin, std::size_t end)>;

// How many ranges a list of count items is split into on a machine of that many cores: one per
// core, none shorter than min_range, at least one.
std::size_t range_count(std::size_t count, std::size_t min_range, std::size_t cores);
// The same on this machine.
std::size_t ranges_here(std::size_t count, std::size_t min_range);

// Splits [0, count) into `ranges` nearly equal ranges in order and runs work over each on a
// thread of its own, while the caller goes on with something else. A single range, or one whose
// thread cannot be started, is worked through on the calling thread at once. join() waits for
// every range and throws what a range threw; the destructor waits too (and drops what was
// thrown), so the work may use what was made before this.
class ParallelRanges {
 public:
  ParallelRanges(std::size_t count, std::size_t ranges, RangeWork work);
  ParallelRanges(const ParallelRanges&) = delete;
  ParallelRanges& operator=(const ParallelRanges&) = delete;
  ~ParallelRanges();
  void join();

 private:
  RangeWork work_;
  std::vector<std::thread> threads_;
  std::vector<std::exception_ptr> errors_;  // one per range, written only by whoever works it
};

}  // namespace tovra
