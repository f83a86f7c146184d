#include "app/second_instance.h"

#include "app/launch_arg.h"

namespace tovra {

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
  app.shell->emit_to(target, "tovra2://open-path", launch ? OJson(*launch) : OJson(nullptr));
}

}  // namespace tovra
