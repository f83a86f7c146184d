#include "app/window_events.h"

#include "app/fit_to_monitor.h"

namespace tovra {

void on_window_event(App& app, const std::string& label, WindowEvent event) {
  switch (event) {
    case WindowEvent::Resized:
      spawn_fit_to_monitor(*app.shell, label, FitMode::Resize);
      break;
    case WindowEvent::Focused:
      app.state.last_focused.with([&](std::string& v) { v = label; });
      break;
    case WindowEvent::CloseRequested:
    case WindowEvent::Destroyed:
      break;
  }
}

}  // namespace tovra
