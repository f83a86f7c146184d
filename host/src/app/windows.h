#pragma once
// Additional windows: numbering, start instructions and placement.
#include <optional>
#include <string>

#include "app/app.h"
#include "base/result.h"

namespace tovra {

struct WindowPlacement {
  std::optional<double> x{}, y{}, width{}, height{};
};

// Makes "win-N" showing the page, leaves its start instructions for the page, places and focuses it.
Result<std::string> open_app_window(App& app, const Json& init, const WindowPlacement& placement);

// A float position as a 32-bit pixel: fraction dropped, clamped, NaN as 0.
int to_pixel(double v);

// The label's window number when it is "win-" and a decimal number that fits in 64 bits.
std::optional<std::uint64_t> window_number_of(const std::string& label);

}  // namespace tovra
