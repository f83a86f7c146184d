/*
 * Drops unusable numbers first, then raises the size to the minimum, picks a monitor, shrinks the
 * size to its work area and finally moves the window inside it. The order matters, because the
 * position limits depend on the final size. Without any monitor only the first two steps apply.
 */
#include "app/placement_limits.h"

#include <algorithm>
#include <cmath>

namespace tovra {
namespace {

std::optional<double> finite(std::optional<double> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

double distance_to(const Rect& r, double x, double y) {
  // Right and bottom edges lie outside the rectangle: with left 0 and right 1920, x = 1919 gives
  // 0, 1920 gives 1 and -5 gives 5.
  const double dx = x < r.left ? r.left - x : (x >= r.right ? x - r.right + 1 : 0);
  const double dy = y < r.top ? r.top - y : (y >= r.bottom ? y - r.bottom + 1 : 0);
  return std::hypot(dx, dy);
}

// The monitor that shows the position, else the nearest one; the primary without a position.
const WorkArea& area_for(const std::vector<WorkArea>& areas, const std::optional<double>& x,
                         const std::optional<double>& y) {
  // The list must not be empty here; limit_placement returns earlier when it is. On equal
  // distances the monitor listed first wins.
  if (!x || !y) return areas.front();
  return *std::min_element(areas.begin(), areas.end(), [&](const WorkArea& a, const WorkArea& b) {
    return distance_to(a.rect, *x, *y) < distance_to(b.rect, *x, *y);
  });
}

// Within [low, high], the low end winning when the range is empty.
double within(double v, double low, double high) { return std::max(low, std::min(v, high)); }

}  // namespace

WindowPlacement limit_placement(const WindowPlacement& wanted, const std::vector<WorkArea>& areas,
                                double min_width, double min_height) {
  WindowPlacement out{finite(wanted.x), finite(wanted.y), finite(wanted.width), finite(wanted.height)};
  if (out.width) out.width = std::max(*out.width, min_width);
  if (out.height) out.height = std::max(*out.height, min_height);
  if (areas.empty()) return out;

  const WorkArea& area = area_for(areas, out.x, out.y);
  const double scale = std::max(1, area.scale);
  const Rect& r = area.rect;
  // Work areas are physical and sizes logical: 3840 pixels at scale 2 allow a width of 1920. A
  // monitor smaller than the minimum still gets the minimum.
  if (out.width) out.width = within(*out.width, min_width, r.width() / scale);
  if (out.height) out.height = within(*out.height, min_height, r.height() / scale);
  if (out.x && out.y) {
    const double w = (out.width ? *out.width : 0) * scale;
    const double h = (out.height ? *out.height : 0) * scale;
    // With an area from 0 to 1920 and a width of 1020 at scale 1, x = 1500 becomes 900. A window
    // wider than the area starts at its left edge.
    out.x = within(*out.x, r.left, r.right - w);
    out.y = within(*out.y, r.top, r.bottom - h);
  }
  return out;
}

}  // namespace tovra
