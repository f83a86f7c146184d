#pragma once
#include <string>
#include <vector>

#include "app/app.h"

namespace tovra {

// A later start of the program handed over its arguments (program name first) and working folder.
void on_second_instance(App& app, const std::vector<std::string>& argv, const std::string& cwd);

// The window that receives a handoff: the last focused, else "main", else any; empty when none.
std::string handoff_target(App& app);

}  // namespace tovra
