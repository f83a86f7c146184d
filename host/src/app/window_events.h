#pragma once
#include <string>

#include "app/app.h"

namespace tovra {

// Closing: the window goes for good (its page agreed and the calls it made as it went have
// arrived), so the session it reported last is the one recorded among closed windows.
enum class WindowEvent { Resized, Closing, Destroyed, Focused };

// Runs on the UI thread for every event of every window.
void on_window_event(App& app, const std::string& label, WindowEvent event);

}  // namespace tovra
