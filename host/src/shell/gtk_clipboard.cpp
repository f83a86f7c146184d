// Clipboard text writes and the clipboard's image, which the web view's paste event never carries.
#include "shell/gtk_shell.h"

namespace tovra::gtk {

void clipboard_write_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  // Keeps the text after the program ends, where a clipboard manager runs.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

std::optional<std::string> clipboard_read_image_png() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_wait_is_image_available(clipboard)) return std::nullopt;
  g_autoptr(GdkPixbuf) image = gtk_clipboard_wait_for_image(clipboard);
  if (!image) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr)) return std::nullopt;
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

}  // namespace tovra::gtk
