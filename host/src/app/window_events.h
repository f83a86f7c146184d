#pragma once
#include <string>

#include "app/app.h"

namespace tovra {

enum class WindowEvent { Resized, CloseRequested, Destroyed, Focused };

// Runs on the UI thread for every event of every window.
void on_window_event(App& app, const std::string& label, WindowEvent event);

}  // namespace tovra
