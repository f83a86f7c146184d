#pragma once
// The desktop shell as the program's start-up sees it; GTK and WebKit stay behind this header.
#include <memory>
#include <optional>

#include "app/app.h"
#include "app/app_config.h"
#include "app/shell.h"

namespace tovra {

class DesktopShell : public Shell {
 public:
  // Builds the shell with its single-instance, dialog and clipboard facilities; nothing on failure.
  static std::unique_ptr<DesktopShell> create(int argc, char** argv, bool automation);

  // When another instance runs, hands this start's arguments and folder to it and gives the exit code.
  virtual std::optional<int> hand_over_if_running() = 0;
  // Installs the setup step, the window-event handler and the command dispatcher.
  virtual void install(App& app) = 0;
  // Whether there is a display to show windows on (known once hand_over_if_running ran).
  virtual bool open_display() = 0;
  // Runs the event loop until the last window is gone; gives the exit code.
  virtual int run_event_loop(const AppConfig& config) = 0;
};

}  // namespace tovra
