#include <gtk/gtk.h>

#include <initializer_list>

#include "base/identity.h"
#include "shell/window_icon.h"

extern "C" GResource* tovra_page_get_resource(void);

namespace tovra {

void set_default_window_icon() {
  // Window managers and task bars pick the size they draw from this list.
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    g_autoptr(GInputStream) svg =
        g_resource_open_stream(tovra_page_get_resource(), "/shell/icon.svg", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!svg) break;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream_at_scale(svg, size, size, TRUE, nullptr, nullptr);
    if (pixbuf) icons = g_list_append(icons, pixbuf);
  }
  if (icons) {
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  } else {
    // Without an image loader for SVG: the installed theme's icon, when there is one.
    gtk_window_set_default_icon_name(kIdentifier);
  }
}

}  // namespace tovra
