#include "app/app_setup.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/fit_to_monitor.h"
#include "app/windows.h"
#include "store/config_store.h"

namespace tovra {
namespace {

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace

void load_saved_sessions(App& app, const std::string& text) {
  // A byte-order mark makes the file unreadable; otherwise one object with only white space around.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) return;
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return;

  // The counter never wraps: a saved win-18446744073709551615 cannot be followed and is ignored.
  std::uint64_t largest = 0;
  bool any = false;
  for (const auto& [label, value] : parsed.items()) {
    auto n = window_number_of(label);
    if (!n || *n == std::numeric_limits<std::uint64_t>::max()) continue;
    largest = std::max(largest, *n);
    any = true;
  }
  NEXT_WINDOW_NUMBER = any ? largest + 1 : 1;
  app.state.session_store.with([&](Json& store) { store = std::move(parsed); });
}

void app_setup(App& app) {
  if (auto path = config_file_path("session.json")) {
    if (auto text = read_whole(*path)) load_saved_sessions(app, *text);
  }
  if (app.shell->has_window("main")) spawn_fit_to_monitor(*app.shell, "main", FitMode::Creation);
}

}  // namespace tovra
