#pragma once
// Opening additional windows, their start instructions, and moving tabs between windows.
#include <chrono>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/json.h"
#include "base/result.h"
#include "app/windows.h"

namespace tovra {

// How long a sender waits for the receiving page to take its tabs: a window that is still loading
// its page gets this long to subscribe and confirm.
inline constexpr std::chrono::milliseconds kTabHandoffTimeout{10000};

Status open_new_window(App& app, const std::string& path);
// open_app_window; when the start instructions carry tabs ("adopt"), it returns only once the new
// page has taken them, so the sender never lets go of tabs that a window closed too early drops.
Result<std::string> open_secondary_window(App& app, const Json& init, const WindowPlacement& placement,
                                          std::chrono::milliseconds timeout = kTabHandoffTimeout);
// The caller's start instructions, once; null afterwards and for windows that have none.
Json take_window_init(App& app, const std::string& caller);
// Every window of the program, the caller included, as {label, title}.
OJson list_windows(App& app);

// Hands the tabs to another window's page and returns once that page confirmed them; on failure
// the payload is withdrawn, so the sender keeps its tabs.
Status send_tab_to_window(App& app, const std::string& caller, const std::string& label, const OJson& payload,
                          std::chrono::milliseconds timeout = kTabHandoffTimeout);

struct DropOutcome {
  std::string action;  // "none", "transferred" or "detached"
  std::string label;
};
OJson to_json(const DropOutcome& d);
// The tabs were dragged out and released: kept, moved to the window under the pointer, or torn off
// into a new window at the pointer.
Result<DropOutcome> drop_tab_at_cursor(App& app, const std::string& caller, const OJson& payload,
                                       std::chrono::milliseconds timeout = kTabHandoffTimeout);

// What was sent to the caller and not yet confirmed, as [{id, payload}], oldest first.
OJson take_adopt_tabs(App& app, const std::string& caller);
// The caller's page adopted the tabs of that id; false when the id is not (or no longer) waiting
// for this window (confirmed before, or withdrawn because the sender gave up).
bool ack_adopt_tab(App& app, const std::string& caller, std::uint64_t id);

}  // namespace tovra
