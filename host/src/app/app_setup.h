#pragma once
#include <string>

#include "app/app.h"

namespace tovra {

// Restores the saved window sessions into memory and settles the numbering of additional windows.
void install_saved_sessions(App& app, Json saved);
// The same from session.json's text; a text that is not one JSON object changes nothing.
void load_saved_sessions(App& app, const std::string& session_json_text);
// The setup step, on the UI thread once "main" exists.
void app_setup(App& app);

}  // namespace tovra
