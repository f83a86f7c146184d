/*
 * Splits a count of items into contiguous ranges and runs the work on each, on a thread of its own
 * when there are several and one can be started, otherwise on the constructing thread. Exceptions
 * wait until join, which rethrows the one from the lowest range; the destructor only waits.
 */
#include "commands/parallel_ranges.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tovra {

std::size_t range_count(std::size_t count, std::size_t min_range, std::size_t cores) {
  const std::size_t by_length = min_range == 0 ? count : count / min_range;
  return std::max<std::size_t>(1, std::min(std::max<std::size_t>(1, cores), by_length));
}

std::size_t ranges_here(std::size_t count, std::size_t min_range) {
  return range_count(count, min_range, std::thread::hardware_concurrency());
}

ParallelRanges::ParallelRanges(std::size_t count, std::size_t ranges, RangeWork work) : work_(std::move(work)) {
  ranges = std::max<std::size_t>(1, ranges);
  // The remainder goes to the first ranges: 10 items in 3 ranges start at 0, 4 and 7.
  const auto bound = [&](std::size_t i) { return count / ranges * i + std::min(i, count % ranges); };
  // Sized before any thread starts, so each range writes its own slot without a lock.
  errors_.resize(ranges);
  const auto run = [this](std::size_t i, std::size_t begin, std::size_t end) {
    try {
      work_(i, begin, end);
    } catch (...) {
      errors_[i] = std::current_exception();
    }
  };
  threads_.reserve(ranges);
  for (std::size_t i = 0; i < ranges; ++i) {
    const std::size_t begin = bound(i), end = bound(i + 1);
    if (ranges > 1) {
      try {
        threads_.emplace_back(run, i, begin, end);
        continue;
      } catch (const std::system_error&) {
        // No thread to be had: this range is worked through here, as a single range would be.
      }
    }
    run(i, begin, end);
  }
}

ParallelRanges::~ParallelRanges() {
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void ParallelRanges::join() {
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  // Read only after every thread has ended.
  for (auto& e : errors_) {
    if (e) std::rethrow_exception(std::exchange(e, nullptr));
  }
}

}  // namespace tovra
