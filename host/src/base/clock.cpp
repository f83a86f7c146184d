/*
 * Reads the system clock in whole milliseconds, turning a negative count into 0 so that the
 * unsigned result cannot wrap.
 */
#include "base/clock.h"

#include <chrono>

namespace tovra {

std::uint64_t now_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace tovra
