// Kept apart: Xlib's headers define macros (Status, Bool) that clash with the program's names.
#include "shell/gtk_shell.h"
// After the program's headers, so its macros cannot reach them.
#include <gdk/gdkx.h>

namespace tovra::gtk {

guint32 x11_server_time(GtkWidget* window) {
  GdkWindow* gw = gtk_widget_get_window(window);
  if (gw && GDK_IS_X11_WINDOW(gw)) return gdk_x11_get_server_time(gw);
  return GDK_CURRENT_TIME;
}

}  // namespace tovra::gtk
