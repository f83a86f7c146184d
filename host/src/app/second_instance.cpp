#include "app/second_instance.h"

#include "app/launch_arg.h"

namespace tovra {
namespace {

// Sent at once to a page that listens, else kept until it does.
void hand_path_to(App& app, const std::string& target, const std::string& path) {
  if (app.state.handed_over_paths.listening_or_queue(target, path)) app.shell->emit_to(target, kOpenPathEvent, OJson(path));
}

}  // namespace

std::string handoff_target(App& app) {
  const std::string last = app.state.last_focused.with([](const std::string& v) { return v; });
  if (app.shell->has_window(last)) return last;
  if (app.shell->has_window("main")) return "main";
  auto all = app.shell->windows();
  return all.empty() ? std::string() : all.front().label;
}

void on_second_instance(App& app, const std::vector<std::string>& argv, const std::string& cwd) {
  std::optional<std::string> launch;
  for (std::size_t i = 1; i < argv.size() && !launch; ++i) {
    if (!argv[i].empty() && argv[i][0] == '-') continue;
    launch = resolve_launch_arg(argv[i], cwd);
  }
  const std::string target = handoff_target(app);
  if (target.empty()) return;
  app.shell->present_window(target);
  // Without a document the event only says the window was brought forward; a page that is not
  // listening yet loses nothing by missing it.
  if (launch) hand_path_to(app, target, *launch);
  else app.shell->emit_to(target, kOpenPathEvent, OJson(nullptr));
}

void on_page_listens(App& app, const std::string& label, const std::string& event) {
  if (event != kOpenPathEvent) return;
  for (const auto& path : app.state.handed_over_paths.page_listens(label)) {
    app.shell->emit_to(label, kOpenPathEvent, OJson(path));
  }
}

void on_page_gone(App& app, const std::string& label) { app.state.handed_over_paths.page_gone(label); }

void on_handoff_window_destroyed(App& app, const std::string& label) {
  const auto orphaned = app.state.handed_over_paths.forget_window(label);
  if (orphaned.empty()) return;
  const std::string target = handoff_target(app);
  if (target.empty() || target == label) return;
  for (const auto& path : orphaned) hand_path_to(app, target, path);
}

}  // namespace tovra
