#include "app/window_events.h"

#include "app/fit_to_monitor.h"
#include "app/second_instance.h"
#include "commands/recent.h"
#include "commands/sessions.h"
#include "commands/speech.h"

namespace tovra {
namespace {

// A reopened window gets a new label, so ten seconds only cover a window that comes back under
// its own label; quitting within them keeps the snapshot for the next start.
constexpr unsigned kSessionCleanupDelayMs = 10000;

bool another_window_exists(App& app, const std::string& label) {
  for (const auto& w : app.shell->windows()) {
    if (w.label != label) return true;
  }
  return false;
}

}  // namespace

void on_window_event(App& app, const std::string& label, WindowEvent event) {
  switch (event) {
    case WindowEvent::Resized:
      spawn_fit_to_monitor(*app.shell, label, FitMode::Resize);
      break;
    case WindowEvent::Focused:
      app.state.last_focused.with([&](std::string& v) { v = label; });
      break;
    case WindowEvent::Closing: {
      // Copied out first: RecentLock is never taken while SessionStore's lock is held.
      auto snapshot = app.state.session_store.with([&](Json& store) -> std::optional<Json> {
        auto it = store.find(label);
        if (it == store.end()) return std::nullopt;
        return *it;
      });
      // Best effort: a failed record never keeps the window open.
      if (snapshot) (void)store_closed_window(app, label, *snapshot);
      break;
    }
    case WindowEvent::Destroyed:
      // Senders waiting for this window keep their tabs.
      app.state.tab_handoffs.forget_window(label);
      speech_page_gone(app, label);
      on_handoff_window_destroyed(app, label);
      // The last window and "main" keep their snapshots, so they reopen at the next start.
      if (label == "main" || !another_window_exists(app, label)) break;
      app.shell->run_on_ui_later(kSessionCleanupDelayMs, [&app, label] { session_cleanup_after_destroy(app, label); });
      break;
  }
}

}  // namespace tovra
