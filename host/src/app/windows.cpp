#include "app/windows.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

#include "app/fit_to_monitor.h"
#include "app/placement_limits.h"

namespace tovra {

std::atomic<std::uint64_t> NEXT_WINDOW_NUMBER{1};

namespace {

// Takes the next window number; nothing once the counter is exhausted (it never wraps).
std::optional<std::uint64_t> take_window_number() {
  std::uint64_t n = NEXT_WINDOW_NUMBER.load();
  do {
    if (n == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  } while (!NEXT_WINDOW_NUMBER.compare_exchange_weak(n, n + 1));
  return n;
}

}  // namespace

int to_pixel(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(std::trunc(v));
}

std::optional<std::uint64_t> window_number_of(const std::string& label) {
  constexpr std::string_view prefix = "win-";
  if (label.size() <= prefix.size() || label.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const char* first = label.data() + prefix.size();
  const char* last = label.data() + label.size();
  for (const char* p = first; p != last; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
  }
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || end != last) return std::nullopt;
  return n;
}

Result<std::string> open_app_window(App& app, const Json& init, const WindowPlacement& wanted) {
  auto n = take_window_number();
  if (!n) return fail("ウィンドウを作成できませんでした: window numbers exhausted");
  const std::string label = "win-" + std::to_string(*n);

  // Stored before the window exists, so the new page always finds it.
  app.state.init_payloads.with([&](auto& m) { m[label] = init; });

  WindowSettings settings;
  settings.label = label;
  // A window placed without a size (a tab dropped out of its window) has the default one, and it
  // is that size that must fit on the monitor beside the position.
  WindowPlacement sized = wanted;
  if (!sized.width) sized.width = settings.width;
  if (!sized.height) sized.height = settings.height;
  const WindowPlacement placement =
      limit_placement(sized, app.shell->work_areas(), settings.min_width, settings.min_height);
  if (placement.width) settings.width = *placement.width;
  if (placement.height) settings.height = *placement.height;
  Status made = app.shell->create_window(settings);
  if (!made) {
    app.state.init_payloads.with([&](auto& m) { m.erase(label); });
    return fail("ウィンドウを作成できませんでした: " + made.error());
  }
  if (placement.x && placement.y) {
    app.shell->move_window(label, to_pixel(*placement.x), to_pixel(*placement.y));
  }
  spawn_fit_to_monitor(*app.shell, label, FitMode::Creation);
  app.shell->focus_window(label);
  return label;
}

}  // namespace tovra
