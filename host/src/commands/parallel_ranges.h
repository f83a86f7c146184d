#pragma once
// Work over the items of a list split between threads, each taking one contiguous range.
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace tovra {

using RangeWork = std::function<void(std::size_t begin, std::size_t end)>;

// Splits [0, count) into as many ranges as the machine has cores, none shorter than min_range,
// and runs work over each on a thread of its own, while the caller goes on with something else.
// A list too short for two ranges, or a thread that cannot be started, is worked through on the
// calling thread at once. join() waits for every range and throws what a range threw; the
// destructor waits too (and drops what was thrown), so the work may use what outlives this.
class ParallelRanges {
 public:
  ParallelRanges(std::size_t count, std::size_t min_range, RangeWork work);
  ParallelRanges(const ParallelRanges&) = delete;
  ParallelRanges& operator=(const ParallelRanges&) = delete;
  ~ParallelRanges();
  void join();

 private:
  RangeWork work_;
  std::vector<std::thread> threads_;
  std::vector<std::exception_ptr> errors_;  // one per thread, written only by that thread
  std::exception_ptr inline_error_;
};

// How many ranges a list of count items is split into.
std::size_t range_count(std::size_t count, std::size_t min_range, std::size_t cores);

}  // namespace tovra
