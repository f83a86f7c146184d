#pragma once
// Window placement read back from a stored session is used only once it is made reachable: a size
// no larger than a monitor's work area (a huge stored size made the web process grow without end)
// and no smaller than the window's minimum, and a position on a monitor, not far off every screen.
#include <vector>

#include "app/shell.h"
#include "app/windows.h"

namespace tovra {

// x and y are the outer position in physical pixels, width and height the inner size in logical
// pixels; values that are not finite numbers count as absent.
WindowPlacement limit_placement(const WindowPlacement& wanted, const std::vector<WorkArea>& areas,
                                double min_width, double min_height);

}  // namespace tovra
