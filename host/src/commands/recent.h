#pragma once
// The history of the program shared by all windows (recent.json): files opened, tabs closed and
// windows closed, newest first, each list capped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"

namespace tovra {

inline constexpr std::size_t kRecentOpensCap = 500;
inline constexpr std::size_t kRecentClosedTabsCap = 100;
inline constexpr std::size_t kRecentClosedWindowsCap = 20;
// An open of the newest entry's file within this time adds nothing.
inline constexpr std::uint64_t kRecentReopenWindowMs = 60000;

// The file as stored, with the three lists present as lists; {v: 1} when missing or broken.
Json load_recent();
// The same file under the store's rule: exact for POSIX paths, ASCII case ignored for Windows ones.
bool same_recent_path(const Json& entry, const std::string& path);
// The closed window's tab paths, each by its path key, sorted: equal keys name the same window.
std::vector<std::string> closed_window_key(const Json& snapshot);

// load_recent under RecentLock, so it never sees a write half done by another window.
Json recent_load(App& app);
Status recent_add_open(App& app, const std::string& path, const MillisClock& now = now_millis);
Status recent_add_closed_tab(App& app, const std::string& path, const MillisClock& now = now_millis);
Status recent_remove_closed_tab(App& app, const std::string& path);
Status recent_remove_closed_window(App& app, const std::string& id);
Status recent_clear(App& app, const std::string& kind);
// Records a closed window unless its snapshot holds neither a root folder nor a tab; the caller must
// not hold another lock (the window-close path copies the snapshot out of SessionStore first).
Status store_closed_window(App& app, const std::string& label, const Json& snapshot, const MillisClock& now = now_millis);

}  // namespace tovra
