#include "shell/gtk_shell.h"

#include <future>

#include <csignal>
#include <glib-unix.h>

#include "app/app_setup.h"
#include "app/dispatcher.h"
#include "base/identity.h"
#include "app/second_instance.h"
#include "app/window_events.h"
#include "shell/desktop_color_scheme.h"
#include "shell/gtk_print.h"
#include "shell/local_file_server.h"
#include "shell/window_icon.h"

namespace tovra {

std::unique_ptr<DesktopShell> DesktopShell::create(int argc, char** argv, bool automation) {
  // Windows are placed and the pointer is read, which Wayland does not allow: XWayland there.
  gdk_set_allowed_backends("x11");
  return std::make_unique<gtk::GtkDesktopShell>(argc, argv, automation);
}

namespace gtk {
namespace {

bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs a closure on the UI thread, after what is already queued there (keeps messages in order).
void post_to_ui(std::function<void()> fn, unsigned delay_ms = 0) {
  auto* boxed = new std::function<void()>(std::move(fn));
  auto run = [](gpointer p) -> gboolean {
    (*static_cast<std::function<void()>*>(p))();
    return G_SOURCE_REMOVE;
  };
  auto destroy = [](gpointer p) { delete static_cast<std::function<void()>*>(p); };
  if (delay_ms == 0) g_idle_add_full(G_PRIORITY_DEFAULT, run, boxed, destroy);
  else g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run, boxed, destroy);
}

void run_task(gpointer data, gpointer) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
}

int scale_of(GtkWidget* w) { return std::max(1, gtk_widget_get_scale_factor(w)); }

Rect to_rect(const GdkRectangle& r, int scale) {
  return Rect{long(r.x) * scale, long(r.y) * scale, long(r.x + r.width) * scale, long(r.y + r.height) * scale};
}

}  // namespace

template <typename Fn>
auto GtkDesktopShell::on_ui_sync(Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (on_ui_thread()) return fn();
  auto done = std::make_shared<std::promise<R>>();
  auto result = done->get_future();
  post_to_ui([done, &fn] {
    if constexpr (std::is_void_v<R>) {
      fn();
      done->set_value();
    } else {
      done->set_value(fn());
    }
  });
  return result.get();
}

GtkDesktopShell::GtkDesktopShell(int argc, char** argv, bool automation)
    : argc_(argc), argv_(argv), automation_(automation) {
  gapp_ = gtk_application_new(kIdentifier, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(gapp_, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* cmd, gpointer self) -> int {
                     static_cast<GtkDesktopShell*>(self)->on_command_line(cmd);
                     return 0;
                   }),
                   this);
  // Only the running instance shows windows; a start that hands over never gets here.
  g_signal_connect(gapp_, "startup", G_CALLBACK(+[](GApplication*, gpointer) { set_default_window_icon(); }), nullptr);
  // Text the program copied stays on the clipboard after it ends, where a clipboard manager runs.
  g_signal_connect(gapp_, "shutdown",
                   G_CALLBACK(+[](GApplication*, gpointer) { gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)); }),
                   nullptr);
}

GtkDesktopShell::~GtkDesktopShell() {
  if (pool_) g_thread_pool_free(pool_, FALSE, TRUE);
  if (context_) g_object_unref(context_);
  g_object_unref(gapp_);
}

namespace {

// Whether another start of the program holds its name on the session bus.
bool instance_running() {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kIdentifier), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply, "(b)", &owned);
  return owned;
}

}  // namespace

std::optional<int> GtkDesktopShell::hand_over_if_running() {
  // Becoming the running instance starts GTK, which ends the process at once when there is no
  // display. Without one this start can still hand over to an instance that has one; else it
  // stops at `open_display`, with the exit code of a shell that cannot be built.
  has_display_ = gtk_init_check(nullptr, nullptr);
  if (!has_display_) {
    if (!instance_running()) return std::nullopt;
    g_application_set_flags(G_APPLICATION(gapp_),
                            static_cast<GApplicationFlags>(g_application_get_flags(G_APPLICATION(gapp_)) |
                                                           G_APPLICATION_IS_LAUNCHER));
  }
  // Without a session bus GLib goes on as a lone instance, as a first start should.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(gapp_), nullptr, &error)) {
    g_warning("single instance: %s", error ? error->message : "registration failed");
    g_clear_error(&error);
    return std::nullopt;
  }
  if (!g_application_get_is_remote(G_APPLICATION(gapp_))) return std::nullopt;
  // Sends this start's arguments and working folder to the running instance.
  return g_application_run(G_APPLICATION(gapp_), argc_, argv_);
}

void GtkDesktopShell::install(App& app) { app_ = &app; }

bool GtkDesktopShell::open_display() { return has_display_; }

int GtkDesktopShell::run_event_loop(const AppConfig& config) {
  config_ = config;
  pool_ = g_thread_pool_new(run_task, nullptr, std::max(1u, g_get_num_processors()), FALSE, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(sig, +[](gpointer self) -> gboolean {
      static_cast<GtkDesktopShell*>(self)->quit_gently();
      return G_SOURCE_CONTINUE;
    }, this);
  }
  return g_application_run(G_APPLICATION(gapp_), argc_, argv_);
}

void GtkDesktopShell::quit_gently() {
  // A second request, or pages that still hold their windows after a while, end the program.
  if (quitting_) {
    g_application_quit(G_APPLICATION(gapp_));
    return;
  }
  quitting_ = true;
  // Closed as a close button closes them: each page is asked first and saves what it still holds.
  std::vector<GtkWidget*> open;
  for (const auto& [label, sw] : windows_) open.push_back(sw->window);
  for (GtkWidget* window : open) gtk_window_close(GTK_WINDOW(window));
  post_to_ui([this] { g_application_quit(G_APPLICATION(gapp_)); }, kQuitGraceMs);
}

void GtkDesktopShell::on_command_line(GApplicationCommandLine* cmdline) {
  if (!g_application_command_line_get_is_remote(cmdline) && !started_) {
    started_ = true;
    on_activate();
    return;
  }
  gchar** argv = g_application_command_line_get_arguments(cmdline, nullptr);
  std::vector<std::string> args;
  for (gchar** a = argv; a && *a; ++a) args.emplace_back(*a);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);
  on_second_instance(*app_, args, cwd ? cwd : "");
}

void GtkDesktopShell::on_activate() {
  follow_desktop_color_scheme();
  files_ = LocalFileServer::start("tovra://localhost");
  csp_ = content_security_policy(config_, files_ ? files_->origin() : std::string());
  context_ = make_web_context(*this);
  register_page_scheme(context_, *this);
  for (const auto& settings : config_.windows) {
    std::string error;
    if (!create_window_on_ui(settings, &error)) g_warning("window %s: %s", settings.label.c_str(), error.c_str());
  }
  app_setup(*app_);
}

ShellWindow* GtkDesktopShell::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

ShellWindow* GtkDesktopShell::find_by_view(WebKitWebView* view) {
  for (auto& [label, window] : windows_) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

// How long a closed page's last calls have to arrive.
constexpr unsigned kCloseGraceMs = 150;

struct WindowSignals {
  static gboolean on_configure(GtkWidget* w, GdkEventConfigure*, gpointer data) {
    auto* sw = static_cast<ShellWindow*>(data);
    auto* shell = static_cast<GtkDesktopShell*>(g_object_get_data(G_OBJECT(w), "tovra-shell"));
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    auto* last = static_cast<int*>(g_object_get_data(G_OBJECT(w), "tovra-size"));
    if (last[0] != width || last[1] != height) {
      last[0] = width;
      last[1] = height;
      on_window_event(shell->app(), sw->label, WindowEvent::Resized);
    }
    return FALSE;
  }
  static gboolean on_delete(GtkWidget* w, GdkEvent*, gpointer data) {
    auto* sw = static_cast<ShellWindow*>(data);
    // A page that is gone cannot ask, so its window just closes.
    if (sw->page_gone) {
      auto* shell = static_cast<GtkDesktopShell*>(g_object_get_data(G_OBJECT(w), "tovra-shell"));
      on_window_event(shell->app(), sw->label, WindowEvent::Closing);
      return FALSE;
    }
    // The page may still hold unsaved text: it is asked first (its leave warning), and the view's
    // "close" signal destroys the window. A page that keeps its window open leaves no trace.
    webkit_web_view_try_close(sw->view);
    return TRUE;
  }
  static void on_view_close(WebKitWebView*, gpointer data) {
    // Calls the page made as it went (its last session save) may still be on their way from the
    // web process; the window and its bridge stay a moment longer to take them, and only then is
    // the window recorded as closed, with what the page reported last.
    auto* sw = static_cast<ShellWindow*>(data);
    GtkWidget* window = sw->window;
    auto* shell = static_cast<GtkDesktopShell*>(g_object_get_data(G_OBJECT(window), "tovra-shell"));
    g_object_ref(window);
    post_to_ui([shell, window, label = sw->label] {
      on_window_event(shell->app(), label, WindowEvent::Closing);
      gtk_widget_destroy(window);
      g_object_unref(window);
    }, kCloseGraceMs);
  }
  static gboolean on_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* sw = static_cast<ShellWindow*>(data);
    sw->page_gone = true;
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit"
                                                                           : "was ended";
    g_warning("window %s: its web process %s", sw->label.c_str(), why);
    return FALSE;
  }
  static gboolean on_focus(GtkWidget* w, GdkEventFocus*, gpointer data) {
    auto* sw = static_cast<ShellWindow*>(data);
    auto* shell = static_cast<GtkDesktopShell*>(g_object_get_data(G_OBJECT(w), "tovra-shell"));
    on_window_event(shell->app(), sw->label, WindowEvent::Focused);
    return FALSE;
  }
  static void on_destroy(GtkWidget* w, gpointer data) {
    auto* sw = static_cast<ShellWindow*>(data);
    auto* shell = static_cast<GtkDesktopShell*>(g_object_get_data(G_OBJECT(w), "tovra-shell"));
    const std::string label = sw->label;
    shell->forget_window(label);
    on_window_event(shell->app(), label, WindowEvent::Destroyed);
  }
};

ShellWindow* GtkDesktopShell::create_window_on_ui(const WindowSettings& s, std::string* error) {
  if (find(s.label)) {
    *error = "a window named " + s.label + " exists";
    return nullptr;
  }
  auto sw = std::make_unique<ShellWindow>();
  sw->label = s.label;
  GtkWidget* window = gtk_application_window_new(gapp_);
  sw->window = window;
  gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), int(s.width), int(s.height));
  GdkGeometry hints{};
  hints.min_width = int(s.min_width);
  hints.min_height = int(s.min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  auto* content = webkit_user_content_manager_new();
  // Later windows share a running window's web process instead of starting one each (about
  // 150 MB a window); each keeps its own content manager, so its bridge and token stay its own.
  // A related view takes its context and automation from the view it shares with, and the engine
  // complains when they are given again.
  WebKitWebView* shared = view_to_share();
  sw->view = shared ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", shared,
                                                   "user-content-manager", content, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                   "user-content-manager", content,
                                                   "is-controlled-by-automation", automation_, nullptr));
  g_object_unref(content);
  if (!attach_bridge(*this, *sw, files_ ? files_->url_prefix() : std::string())) {
    g_object_unref(g_object_ref_sink(sw->view));
    gtk_widget_destroy(window);
    *error = "the system's random source cannot be read";
    return nullptr;
  }
  attach_file_drops(*this, *sw);
  ask_page_before_leaving(*this, *sw);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(sw->view));

  g_object_set_data(G_OBJECT(window), "tovra-shell", this);
  g_object_set_data_full(G_OBJECT(window), "tovra-size", g_new0(int, 2), g_free);
  ShellWindow* raw = sw.get();
  g_signal_connect(window, "configure-event", G_CALLBACK(WindowSignals::on_configure), raw);
  g_signal_connect(window, "delete-event", G_CALLBACK(WindowSignals::on_delete), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(WindowSignals::on_focus), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(WindowSignals::on_destroy), raw);
  g_signal_connect(raw->view, "close", G_CALLBACK(WindowSignals::on_view_close), raw);
  g_signal_connect(raw->view, "web-process-terminated", G_CALLBACK(WindowSignals::on_page_gone), raw);
  g_signal_connect(raw->view, "print", G_CALLBACK(on_print_request), nullptr);
  windows_[s.label] = std::move(sw);

  webkit_web_view_load_uri(raw->view, "tovra://localhost/index.html");
  gtk_widget_show_all(window);
  return raw;
}

// The main window's view, else any other whose page still runs; none for the first window.
WebKitWebView* GtkDesktopShell::view_to_share() {
  if (ShellWindow* main = find("main"); main && !main->page_gone) return main->view;
  for (const auto& [label, sw] : windows_) {
    if (!sw->page_gone) return sw->view;
  }
  return nullptr;
}

void GtkDesktopShell::forget_window(const std::string& label) {
  // The record goes after the current dispatch, since GTK signal handlers may still hold it.
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  ShellWindow* gone = it->second.release();
  windows_.erase(it);
  post_to_ui([gone] { delete gone; });
}

WebKitWebView* GtkDesktopShell::take_view_for_automation() {
  if (automation_view_taken_) return nullptr;
  ShellWindow* main = find("main");
  if (!main) return nullptr;
  automation_view_taken_ = true;
  return main->view;
}

std::vector<WindowInfo> GtkDesktopShell::windows() {
  return on_ui_sync([this] {
    std::vector<WindowInfo> out;
    for (const auto& [label, sw] : windows_) {
      const char* title = gtk_window_get_title(GTK_WINDOW(sw->window));
      out.push_back({label, title ? title : ""});
    }
    return out;
  });
}

bool GtkDesktopShell::has_window(const std::string& label) {
  return on_ui_sync([&] { return find(label) != nullptr; });
}

Status GtkDesktopShell::create_window(const WindowSettings& settings) {
  return on_ui_sync([&]() -> Status {
    std::string error;
    if (!create_window_on_ui(settings, &error)) return fail(error);
    return done();
  });
}

void GtkDesktopShell::move_window(const std::string& label, int x, int y) {
  on_ui_sync([&] {
    if (auto* sw = find(label)) {
      const int scale = scale_of(sw->window);
      gtk_window_move(GTK_WINDOW(sw->window), x / scale, y / scale);
    }
  });
}

void GtkDesktopShell::present_window(const std::string& label) {
  on_ui_sync([&] {
    auto* sw = find(label);
    if (!sw) return;
    gtk_window_deiconify(GTK_WINDOW(sw->window));
    focus_window(label);
  });
}

void GtkDesktopShell::focus_window(const std::string& label) {
  on_ui_sync([&] {
    auto* sw = find(label);
    if (!sw) return;
    gtk_window_present_with_time(GTK_WINDOW(sw->window), x11_server_time(sw->window));
  });
}

std::optional<WindowGeometry> GtkDesktopShell::geometry(const std::string& label) {
  return on_ui_sync([&]() -> std::optional<WindowGeometry> {
    auto* sw = find(label);
    if (!sw) return std::nullopt;
    GdkWindow* gw = gtk_widget_get_window(sw->window);
    if (!gw) return std::nullopt;
    const int scale = scale_of(sw->window);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw);
    if (!monitor) return std::nullopt;
    WindowGeometry g;
    GdkRectangle frame, mon, work;
    gdk_window_get_frame_extents(gw, &frame);
    gdk_monitor_get_geometry(monitor, &mon);
    gdk_monitor_get_workarea(monitor, &work);
    // X11 window managers draw no invisible resize borders, so the visible frame is the window.
    g.window = g.frame = to_rect(frame, scale);
    g.monitor = to_rect(mon, scale);
    g.work_area = to_rect(work, scale);
    const GdkWindowState state = gdk_window_get_state(gw);
    g.maximized = state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
    g.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    return g;
  });
}

std::vector<WorkArea> GtkDesktopShell::work_areas() {
  return on_ui_sync([]() {
    std::vector<WorkArea> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle work;
      gdk_monitor_get_workarea(monitor, &work);
      const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      WorkArea area{to_rect(work, scale), scale};
      if (monitor == primary) out.insert(out.begin(), area);
      else out.push_back(area);
    }
    return out;
  });
}

void GtkDesktopShell::set_window_rect(const std::string& label, const Rect& rect) {
  on_ui_sync([&] {
    auto* sw = find(label);
    if (!sw) return;
    GdkWindow* gw = gtk_widget_get_window(sw->window);
    if (!gw) return;
    const int scale = scale_of(sw->window);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    int client_w = 0, client_h = 0;
    gtk_window_get_size(GTK_WINDOW(sw->window), &client_w, &client_h);
    const int decoration_h = std::max(0, frame.height - client_h);
    gtk_window_move(GTK_WINDOW(sw->window), int(rect.left / scale), int(rect.top / scale));
    gtk_window_resize(GTK_WINDOW(sw->window), client_w, std::max(1, int(rect.height() / scale) - decoration_h));
  });
}

Result<ScreenPoint> GtkDesktopShell::pointer_position() {
  return on_ui_sync([]() -> Result<ScreenPoint> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("no display");
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("no pointer device");
    GdkScreen* screen = nullptr;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    if (!screen) return fail("the pointer is on no screen");
    const int scale = std::max(1, gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)));
    return ScreenPoint{x * scale, y * scale};
  });
}

std::optional<std::string> GtkDesktopShell::label_of(GdkWindow* toplevel) {
  for (const auto& [label, sw] : windows_) {
    if (gtk_widget_get_window(sw->window) == toplevel) return label;
  }
  return std::nullopt;
}

std::optional<std::string> GtkDesktopShell::window_at(int x, int y) {
  return on_ui_sync([&]() -> std::optional<std::string> {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return std::nullopt;
    const int scale = std::max(1, gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)));
    auto shows_point = [&](GdkWindow* w) {
      // Minimised windows, and those of other desktops, are unmapped on X11.
      if (!gdk_window_is_visible(w) || (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED)) return false;
      GdkRectangle frame;
      gdk_window_get_frame_extents(w, &frame);
      const Rect r = to_rect(frame, scale);
      return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    // The window manager's stacking list, bottom to top, holds other programs' windows too, so a
    // window of another program above ours hides it.
    if (GList* stack = gdk_screen_get_window_stack(screen)) {
      std::optional<std::string> hit;
      for (GList* it = g_list_last(stack); it; it = it->prev) {
        auto* w = static_cast<GdkWindow*>(it->data);
        if (shows_point(w)) {
          hit = label_of(w);
          break;
        }
      }
      g_list_free_full(stack, g_object_unref);
      return hit;
    }
    // Without that list only our own windows are known; the focused one is taken to be on top.
    std::optional<std::string> hit;
    for (const auto& [label, sw] : windows_) {
      GdkWindow* w = gtk_widget_get_window(sw->window);
      if (!w || !shows_point(w)) continue;
      if (!hit || gtk_window_is_active(GTK_WINDOW(sw->window))) hit = label;
    }
    return hit;
  });
}

void GtkDesktopShell::emit_to(const std::string& label, const std::string& event, const OJson& payload) {
  OJson msg{{"kind", "event"}, {"event", event}, {"payload", payload}};
  send_to_page(PageAddress{label, 0}, msg.dump());
}

void GtkDesktopShell::send_to_page(const PageAddress& to, std::string json_text) {
  post_to_ui([this, to, text = std::move(json_text)] {
    auto* sw = find(to.label);
    // Generation 0 means whatever page the window shows now (events).
    if (!sw || (to.generation != 0 && to.generation != sw->generation)) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "m", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(
        sw->view, "if (window.__tovraShellReceive) window.__tovraShellReceive(m);", -1,
        g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkDesktopShell::run_on_ui_later(unsigned delay_ms, std::function<void()> fn) {
  post_to_ui(std::move(fn), delay_ms);
}

void GtkDesktopShell::spawn_task(std::function<void()> fn) {
  g_thread_pool_push(pool_, new std::function<void()>(std::move(fn)), nullptr);
}

}  // namespace gtk
}  // namespace tovra
