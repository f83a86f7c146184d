// Files dragged from other programs onto a window. The shell takes those drags before WebKit does
// and tells the page with four events (enter, over, drop, leave) carrying the dropped paths and the
// pointer in physical pixels of the view; drags that start inside the program stay WebKit's.
#include <string>

#include "commands/clipboard_files.h"
#include "shell/gtk_shell.h"

namespace tovra::gtk {
namespace {

constexpr const char* kUriList = "text/uri-list";

struct DropState {
  GtkDesktopShell* shell = nullptr;
  std::string label;
  bool inside = false;         // an outside drag is over the view
  bool leave_pending = false;  // GTK said "leave"; it may be the one that comes just before a drop
  bool dropping = false;       // the dropped list has been asked for
  int drop_x = 0, drop_y = 0;
};

// Only drags of files from another program: our own windows' drags have a source widget.
bool outside_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  const GdkAtom wanted = gdk_atom_intern_static_string(kUriList);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == wanted) return true;
  }
  return false;
}

OJson position(GtkWidget* view, int x, int y) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(view));
  return OJson{{"x", x * scale}, {"y", y * scale}};
}

void emit(DropState& s, const char* what, OJson payload) {
  s.shell->emit_to(s.label, std::string("tovra2://drag-") + what, payload);
}

gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!outside_file_drag(context)) return FALSE;
  s.leave_pending = false;
  emit(s, s.inside ? "over" : "enter", OJson{{"paths", OJson::array()}, {"position", position(view, x, y)}});
  s.inside = true;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

constexpr const char* kStateKey = "tovra-file-drops";

gboolean report_leave(gpointer view) {
  auto* s = static_cast<DropState*>(g_object_get_data(G_OBJECT(view), kStateKey));
  if (s && s->leave_pending) {
    s->leave_pending = false;
    emit(*s, "leave", OJson{{"paths", OJson::array()}, {"position", nullptr}});
  }
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* view, GdkDragContext*, guint, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!s.inside) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  s.inside = false;
  s.leave_pending = true;
  // GTK sends "leave" just before "drop" in the same dispatch: the leave is told only when no
  // drop followed it. The idle call holds the view, and with it the state.
  g_idle_add(report_leave, g_object_ref(view));
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!outside_file_drag(context)) return FALSE;
  s.leave_pending = false;
  s.inside = false;
  s.dropping = true;
  const OJson at = position(view, x, y);
  s.drop_x = at["x"].get<int>();
  s.drop_y = at["y"].get<int>();
  gtk_drag_get_data(view, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer user) {
  auto& s = *static_cast<DropState*>(user);
  if (!s.dropping) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  s.dropping = false;
  std::vector<std::string> paths;
  const gint length = data ? gtk_selection_data_get_length(data) : 0;
  if (length > 0) {
    paths = paths_of_uri_list(std::string_view(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                                               static_cast<std::size_t>(length)));
  }
  emit(s, "drop", OJson{{"paths", paths}, {"position", OJson{{"x", s.drop_x}, {"y", s.drop_y}}}});
  // A copy: the source program must never delete what it handed over.
  gtk_drag_finish(context, length > 0, FALSE, time);
}

}  // namespace

void attach_file_drops(GtkDesktopShell& shell, ShellWindow& window) {
  auto* state = new DropState{&shell, window.label};
  GObject* view = G_OBJECT(window.view);
  g_object_set_data_full(view, kStateKey, state, [](gpointer p) { delete static_cast<DropState*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace tovra::gtk
