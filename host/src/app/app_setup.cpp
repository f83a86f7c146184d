#include "app/app_setup.h"

#include <algorithm>
#include <limits>

#include "app/fit_to_monitor.h"
#include "app/windows.h"
#include "store/config_store.h"
#include "store/session_file.h"
#include "store/stale_temps.h"

namespace tovra {

void install_saved_sessions(App& app, Json saved) {
  if (!saved.is_object()) return;
  // The counter never wraps: a saved win-18446744073709551615 cannot be followed and is ignored.
  std::uint64_t largest = 0;
  bool any = false;
  for (const auto& [label, value] : saved.items()) {
    auto n = window_number_of(label);
    if (!n || *n == std::numeric_limits<std::uint64_t>::max()) continue;
    largest = std::max(largest, *n);
    any = true;
  }
  NEXT_WINDOW_NUMBER = any ? largest + 1 : 1;
  app.state.session_store.with([&](Json& store) { store = std::move(saved); });
}

void load_saved_sessions(App& app, const std::string& text) {
  if (auto saved = parse_session_text(text)) install_saved_sessions(app, std::move(*saved));
}

void app_setup(App& app) {
  if (auto folder = config_dir()) remove_stale_temporaries_in(folder->string());
  // A broken session.json (a crash or a full disk in an older version) falls back to its newest
  // good backup rather than losing every window.
  if (auto path = config_file_path("session.json")) {
    if (auto saved = read_saved_sessions(*path)) install_saved_sessions(app, std::move(*saved));
  }
  if (app.shell->has_window("main")) spawn_fit_to_monitor(*app.shell, "main", FitMode::Creation);
}

}  // namespace tovra
