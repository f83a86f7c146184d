#pragma once
#include <string>
#include <vector>

#include "app/app.h"

namespace tovra {

inline constexpr const char* kOpenPathEvent = "tovra2://open-path";

// A later start of the program handed over its arguments (program name first) and working folder.
void on_second_instance(App& app, const std::vector<std::string>& argv, const std::string& cwd);

// The window that receives a handoff: the last focused, else "main", else any; empty when none.
std::string handoff_target(App& app);

// The window's page subscribed to an event; documents that waited for it are sent now.
void on_page_listens(App& app, const std::string& label, const std::string& event);
// The window's page went away or loads anew.
void on_page_gone(App& app, const std::string& label);
// The window was destroyed: what waited for it goes to the window that would take a handoff now.
void on_handoff_window_destroyed(App& app, const std::string& label);

}  // namespace tovra
