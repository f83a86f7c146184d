#include "commands/line_search.h"

#include <bit>

namespace tovra {

std::size_t count_newlines(std::string_view bytes) {
  constexpr std::uint64_t kNewlines = 0x0A0A0A0A0A0A0A0AULL;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const char* p = bytes.data();
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    const std::uint64_t x = w ^ kNewlines;  // a zero byte where w held "\n"
    // The high bit of each byte is set exactly when that byte of x is zero (no borrow between bytes).
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    n += static_cast<std::size_t>(std::popcount(zero));
  }
  for (; i < bytes.size(); ++i) n += p[i] == '\n';
  return n;
}

}  // namespace tovra
