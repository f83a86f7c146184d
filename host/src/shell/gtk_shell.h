#pragma once
// The GTK 3 + WebKitGTK desktop shell. Private to shell/.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/bridge_message.h"
#include "app/call.h"
#include "app/page_operations.h"
#include "shell/desktop_shell.h"

namespace tovra {

class LocalFileServer;

namespace gtk {

// gtk_clipboard_files.cpp: the clipboard's file lists through GTK's request callbacks.
platform::ClipboardFiles& gtk_clipboard_files();

struct ShellWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string token;             // proves a message came from this view's own top frame
  std::uint64_t generation = 0;  // bumped whenever the page loads anew; older answers are dropped
  bool page_gone = false;        // the web process ended: closing cannot ask the page
};

// Where an answer goes: a window's page as it was when the call was made.
struct PageAddress {
  std::string label;
  std::uint64_t generation = 0;
};

class GtkDesktopShell final : public DesktopShell {
 public:
  GtkDesktopShell(int argc, char** argv, bool automation);
  ~GtkDesktopShell() override;

  std::optional<int> hand_over_if_running() override;
  void install(App& app) override;
  bool open_display() override;
  int run_event_loop(const AppConfig& config) override;

  std::vector<WindowInfo> windows() override;
  bool has_window(const std::string& label) override;
  Status create_window(const WindowSettings& settings) override;
  void move_window(const std::string& label, int x, int y) override;
  void present_window(const std::string& label) override;
  void focus_window(const std::string& label) override;
  std::optional<WindowGeometry> geometry(const std::string& label) override;
  std::vector<WorkArea> work_areas() override;
  void set_window_rect(const std::string& label, const Rect& rect) override;
  Result<ScreenPoint> pointer_position() override;
  std::optional<std::string> window_at(int x, int y) override;
  void emit_to(const std::string& label, const std::string& event, const OJson& payload) override;
  void run_on_ui_later(unsigned delay_ms, std::function<void()> fn) override;
  void spawn_task(std::function<void()> fn) override;
  platform::ClipboardFiles* clipboard_files() override { return &gtk_clipboard_files(); }

  // UI thread only.
  ShellWindow* find(const std::string& label);
  ShellWindow* find_by_view(WebKitWebView* view);
  // Sends one message to the page at that address, unless the page has gone or reloaded. Any thread.
  void send_to_page(const PageAddress& to, std::string json_text);
  App& app() { return *app_; }
  bool automation() const { return automation_; }
  const std::string& csp() const { return csp_; }
  WebKitWebView* take_view_for_automation();

 private:
  friend struct WindowSignals;
  // The label of our toplevel GdkWindow, or nothing for another program's window.
  std::optional<std::string> label_of(GdkWindow* toplevel);
  ShellWindow* create_window_on_ui(const WindowSettings& settings, std::string* error);
  void on_command_line(GApplicationCommandLine* cmdline);
  void on_activate();
  void forget_window(const std::string& label);
  WebKitWebView* view_to_share();
  // A quit from outside (the session ending, a terminal's Ctrl+C): windows close as a close button
  // closes them; a second request or the grace time ends the program.
  void quit_gently();
  static constexpr unsigned kQuitGraceMs = 5000;
  template <typename Fn>
  auto on_ui_sync(Fn&& fn) -> decltype(fn());

  int argc_;
  char** argv_;
  bool automation_;
  bool has_display_ = false;
  GtkApplication* gapp_ = nullptr;
  App* app_ = nullptr;
  AppConfig config_;
  std::string csp_;
  bool started_ = false;
  GThreadPool* pool_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<LocalFileServer> files_;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows_;
  bool automation_view_taken_ = false;
  bool quitting_ = false;
};

// webkit_context.cpp
// The web processes' memory checks. A viewer's web process settles at a few hundred MB while
// documents are open; memory freed as documents close and as the compositor works stays with the
// allocator until the engine's memory checks hand it back to the system (with the engine's
// caches). From kWebProcessReleaseMb on, every check does that; the strict policy, which also
// throws away all compiled script and so slows the page, only from kWebProcessStrictMb. A web
// process is never killed for its size: it holds the user's unsaved edits.
inline constexpr unsigned kWebProcessMemoryLimitMb = 1000;
inline constexpr unsigned kWebProcessReleaseMb = 200;
inline constexpr unsigned kWebProcessStrictMb = 800;
WebKitMemoryPressureSettings* make_web_process_memory_settings();  // free with ..._settings_free
WebKitWebContext* make_web_context(GtkDesktopShell& shell);
// webkit_page_scheme.cpp
void register_page_scheme(WebKitWebContext* context, GtkDesktopShell& shell);
// Answers a request of the page protocol with the program's policy headers. UI thread.
void finish_page_request(WebKitURISchemeRequest* request, GBytes* bytes, int status, const char* type,
                         const std::string& csp);
// webkit_bridge.cpp
// False when no token could be made for the page.
bool attach_bridge(GtkDesktopShell& shell, ShellWindow& window, const std::string& file_prefix);
// Hands a call the window's page made to the dispatcher, answering through reply.
void dispatch_page_call(GtkDesktopShell& shell, ShellWindow& window, BridgeRequest& req,
                        const std::shared_ptr<Responder>& reply);
// webkit_raw_calls.cpp: a call with a raw body (a pasted picture), posted by the page to the page
// protocol so that its bytes never pass through the page's script thread as text.
void take_raw_call(GtkDesktopShell& shell, WebKitURISchemeRequest* request);
// webkit_collect_request.cpp: asks the view's web process for a full collection of its page's
// script heap; `reply` gets true once it is done, false when the process has no extension for it.
void ask_page_to_collect(WebKitWebView* view, std::shared_ptr<Responder> reply);
// webkit_navigation_guard.cpp: the view only ever shows the program's page.
void guard_navigation(WebKitWebView* view, const std::string& file_prefix);
// gtk_dialogs.cpp
void show_message_box(GtkWindow* parent, const std::string& text, const std::string& title,
                      const std::string& kind);
using DialogDone = std::function<void(OJson)>;
void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, DialogDone done);
// gtk_x11.cpp: a time stamp the window manager accepts for focusing (focus-stealing prevention).
guint32 x11_server_time(GtkWidget* window);
// gtk_drop.cpp: files dragged from other programs onto the window's view, reported to its page.
void attach_file_drops(GtkDesktopShell& shell, ShellWindow& window);
// webkit_leave_question.cpp: the engine's own sheet before leaving a page with unsaved changes is
// refused, and the page asks its own question instead (the event "tovra2://confirm-close").
void ask_page_before_leaving(GtkDesktopShell& shell, ShellWindow& window);
// gtk_clipboard.cpp
void clipboard_write_text(const std::string& text);
std::optional<std::string> clipboard_read_image_png();

}  // namespace gtk
}  // namespace tovra
