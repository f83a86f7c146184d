#pragma once
// Window sessions: one snapshot per window label in SessionStore, written whole to session.json.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/app.h"
#include "base/result.h"

namespace tovra {

// Whole Unix seconds; 0 before 1970.
using UnixSecondsClock = std::function<std::uint64_t()>;
std::uint64_t unix_seconds_now();

// When this run last rotated the backups (Unix seconds), 0 before the first rotation.
extern std::atomic<std::uint64_t> LAST_SESSION_BACKUP;

// Writes the whole store to session.json, rotating the backups at most once every 900 seconds.
// Saves may overlap (the UI thread and the clean-up after a window closed); the store's copy that
// was taken last is the one that stays on disk.
Status save_session(App& app, const UnixSecondsClock& now = unix_seconds_now);
Status session_update(App& app, const std::string& label, const Json& snapshot,
                      const UnixSecondsClock& now = unix_seconds_now);
Status session_remove(App& app, const std::string& label, const UnixSecondsClock& now = unix_seconds_now);
// What is on disk (session.json, or its newest good backup when it is broken); null when nothing.
Json session_load();
// After a window other than "main" was destroyed: forgets its snapshot unless the label is back.
void session_cleanup_after_destroy(App& app, const std::string& label);

}  // namespace tovra
