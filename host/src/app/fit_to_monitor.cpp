#include "app/fit_to_monitor.h"

#include <algorithm>

namespace tovra {

std::optional<Rect> compute_fit(const WindowGeometry& g, FitMode mode) {
  if (g.maximized || g.minimized) return std::nullopt;
  const Rect& W = g.window;
  const Rect& F = g.frame;
  const Rect& M = g.monitor;
  const Rect& A = g.work_area;
  // The invisible borders above and below the visible frame.
  const long tm = std::max(0L, F.top - W.top);
  const long bm = std::max(0L, W.bottom - F.bottom);

  long top = 0, height = 0;
  if (mode == FitMode::Creation) {
    if (F.top >= A.top && F.bottom <= A.bottom) return std::nullopt;
    const long h = std::min(A.height(), F.height());
    if (h <= 0) return std::nullopt;
    const long visible_top = F.top < A.top ? A.top : std::min(F.top, std::max(A.top, A.bottom - h));
    top = visible_top - tm;
    height = h + tm + bm;
  } else {
    if (A.top <= M.top && A.bottom >= M.bottom) return std::nullopt;  // no panel above or below
    if (F.top > M.top || F.bottom < M.bottom) return std::nullopt;    // not covering the full height
    const long h = tm + bm + A.height();
    if (h <= 0) return std::nullopt;
    top = A.top - tm;
    height = h;
  }
  // The horizontal position and the width never change.
  return Rect{W.left, top, W.right, top + height};
}

void spawn_fit_to_monitor(Shell& shell, const std::string& label, FitMode mode) {
  const unsigned delay = mode == FitMode::Creation ? kCreationFitDelayMs : kResizeFitDelayMs;
  // Decides from the window's state when the delay has passed, not when the fit was asked for.
  shell.run_on_ui_later(delay, [&shell, label, mode] {
    auto geometry = shell.geometry(label);
    if (!geometry) return;
    if (auto rect = compute_fit(*geometry, mode)) shell.set_window_rect(label, *rect);
  });
}

}  // namespace tovra
