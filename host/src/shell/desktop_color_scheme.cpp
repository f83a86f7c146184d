#include "shell/desktop_color_scheme.h"

#include <gtk/gtk.h>

#include <optional>

namespace tovra::gtk {
namespace {

// Current desktops publish the choice here; GTK 3 itself reads only its own setting.
constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";
constexpr char kPreferDark[] = "gtk-application-prefer-dark-theme";
// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr guint32 kPrefersDark = 1;
constexpr guint32 kPrefersLight = 2;

struct Follower {
  GDBusConnection* bus = nullptr;
  gboolean gtk_own = FALSE;  // GTK's setting before the portal was heard
};

// Older portals answer Read with the value boxed twice; the choice is the number inside.
std::optional<guint32> scheme_of(GVariant* value) {
  g_autoptr(GVariant) inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(inner);
}

// The web view's prefers-color-scheme follows this GTK setting, live; GTK's own dialogs too.
void apply(const Follower& follower, std::optional<guint32> scheme) {
  gboolean dark = follower.gtk_own;
  if (scheme == kPrefersDark) dark = TRUE;
  if (scheme == kPrefersLight) dark = FALSE;
  GtkSettings* settings = gtk_settings_get_default();
  gboolean now = FALSE;
  g_object_get(settings, kPreferDark, &now, nullptr);
  if (now != dark) g_object_set(settings, kPreferDark, dark, nullptr);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kAppearance) != 0 || g_strcmp0(key, kColorScheme) != 0) return;
  apply(*static_cast<Follower*>(data), scheme_of(value));
}

void read_scheme(Follower* follower, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* follower = static_cast<Follower*>(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // Portals before version 2 have no ReadOne; Read answers the same.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) read_scheme(follower, "Read");
    return;
  }
  g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
  apply(*follower, scheme_of(value));
}

void read_scheme(Follower* follower, const char* method) {
  g_dbus_connection_call(follower->bus, kPortalName, kPortalPath, kSettingsInterface, method,
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_read, follower);
}

}  // namespace

void follow_desktop_color_scheme() {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return;
  // Lives as long as the process: the subscription calls it until the end.
  auto* follower = new Follower{bus, FALSE};
  g_object_get(gtk_settings_get_default(), kPreferDark, &follower->gtk_own, nullptr);
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                     kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, follower,
                                     nullptr);
  read_scheme(follower, "ReadOne");
}

}  // namespace tovra::gtk
