#pragma once
// Keeps windows from hanging off the usable part of their monitor.
#include <optional>
#include <string>

#include "app/shell.h"

namespace tovra {

enum class FitMode { Creation, Resize };

inline constexpr unsigned kCreationFitDelayMs = 250;
inline constexpr unsigned kResizeFitDelayMs = 40;

// The new outer rectangle for the window, or nothing when it already fits or must stay as it is.
std::optional<Rect> compute_fit(const WindowGeometry& g, FitMode mode);

// Starts a fit of the window after the mode's delay; returns at once.
void spawn_fit_to_monitor(Shell& shell, const std::string& label, FitMode mode);

}  // namespace tovra
