#pragma once
// The wall clock in the unit the application's files record: whole Unix milliseconds.
#include <cstdint>
#include <functional>

namespace tovra {

// Milliseconds since 1970-01-01 00:00:00 UTC from the precise system clock; 0 before 1970.
std::uint64_t now_millis();

// Commands that stamp what they write take one of these, so tests can fix the time.
using MillisClock = std::function<std::uint64_t()>;

}  // namespace tovra
