#pragma once
// What the native host needs from the desktop shell. The GTK/WebKit implementation lives in
// shell/; tests use a fake. Every method may be called from any thread unless it says otherwise.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/clipboard_files.h"

namespace tovra {

struct WindowSettings {
  std::string label;
  std::string title = "Tovra2";
  double width = 1020;  // inner size, logical pixels
  double height = 780;
  double min_width = 480;
  double min_height = 360;
};

struct Rect {
  long left = 0, top = 0, right = 0, bottom = 0;
  long width() const { return right - left; }
  long height() const { return bottom - top; }
};

// A window's rectangles in physical screen pixels, as the fit to the monitor reads them.
struct WindowGeometry {
  Rect window;     // the whole window, invisible borders included
  Rect frame;      // the visible frame
  Rect monitor;    // the nearest monitor
  Rect work_area;  // that monitor less panels and docks
  bool maximized = false;
  bool minimized = false;
};

// One monitor's usable part (less panels and docks) in physical pixels, and its scale.
struct WorkArea {
  Rect rect;
  int scale = 1;  // physical pixels per logical pixel
};

struct ScreenPoint {
  int x = 0, y = 0;  // physical pixels of the whole screen
};

struct WindowInfo {
  std::string label;
  std::string title;
};

class Shell {
 public:
  virtual ~Shell() = default;

  virtual std::vector<WindowInfo> windows() = 0;
  virtual bool has_window(const std::string& label) = 0;
  // Creates a window showing the page; waits for the UI thread when called from another thread.
  virtual Status create_window(const WindowSettings& settings) = 0;
  virtual void move_window(const std::string& label, int x, int y) = 0;
  // Un-minimises the window and gives it the focus.
  virtual void present_window(const std::string& label) = 0;
  virtual void focus_window(const std::string& label) = 0;
  virtual std::optional<WindowGeometry> geometry(const std::string& label) = 0;
  // Every monitor's work area, the primary one first; empty when the shell cannot tell.
  virtual std::vector<WorkArea> work_areas() = 0;
  virtual void set_window_rect(const std::string& label, const Rect& rect) = 0;
  // Where the pointer is now; the failure text is the shell's error.
  virtual Result<ScreenPoint> pointer_position() = 0;
  // The label of the program's window that is topmost at that point; nothing when the point shows
  // no window of the program (another program's window above it counts as none).
  virtual std::optional<std::string> window_at(int x, int y) = 0;
  // Sends a named event to one window's page only.
  virtual void emit_to(const std::string& label, const std::string& event, const OJson& payload) = 0;

  // Runs fn on the UI thread after delay_ms.
  virtual void run_on_ui_later(unsigned delay_ms, std::function<void()> fn) = 0;
  // Runs fn on the async runtime.
  virtual void spawn_task(std::function<void()> fn) = 0;
  // The system clipboard's file lists; nothing where the shell has no clipboard.
  virtual platform::ClipboardFiles* clipboard_files() { return nullptr; }
};

}  // namespace tovra
