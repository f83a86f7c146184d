#include "commands/parallel_ranges.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tovra {

std::size_t range_count(std::size_t count, std::size_t min_range, std::size_t cores) {
  const std::size_t by_length = min_range == 0 ? count : count / min_range;
  return std::max<std::size_t>(1, std::min(std::max<std::size_t>(1, cores), by_length));
}

ParallelRanges::ParallelRanges(std::size_t count, std::size_t min_range, RangeWork work) : work_(std::move(work)) {
  const std::size_t ranges = range_count(count, min_range, std::thread::hardware_concurrency());
  const auto bound = [&](std::size_t i) { return count / ranges * i + std::min(i, count % ranges); };
  errors_.resize(ranges);
  threads_.reserve(ranges);
  for (std::size_t i = 0; i < ranges; ++i) {
    const std::size_t begin = bound(i), end = bound(i + 1);
    if (ranges > 1) {
      try {
        threads_.emplace_back([this, i, begin, end] {
          try {
            work_(begin, end);
          } catch (...) {
            errors_[i] = std::current_exception();
          }
        });
        continue;
      } catch (const std::system_error&) {
        // No thread to be had: this range is worked through here, as a short list would be.
      }
    }
    try {
      work_(begin, end);
    } catch (...) {
      if (!inline_error_) inline_error_ = std::current_exception();
    }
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
  if (inline_error_) std::rethrow_exception(std::exchange(inline_error_, nullptr));
  for (auto& e : errors_) {
    if (e) std::rethrow_exception(std::exchange(e, nullptr));
  }
}

}  // namespace tovra
