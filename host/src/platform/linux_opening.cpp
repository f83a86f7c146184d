/*
 * Describes files and hands them, or URIs, to the desktop's own programs through GIO, and splits
 * the host out of a URL. A caller inspects a path first, can compare the content type it gets with
 * type_is_a, and passes that same type to open_with_default. Launches and the file manager call
 * turn a GError into a failed Status. The object keeps no state between calls.
 */
#include <gio/gio.h>
#include <sys/stat.h>

#include "platform/opening.h"

namespace tovra::platform {
namespace {

constexpr int kShowItemsTimeoutMs = 5000;

std::string message_of(const GError* error, const char* fallback) {
  return error && error->message ? error->message : fallback;
}

class DesktopOpening final : public Opening {
 public:
  std::optional<FileFacts> inspect(const std::string& absolute_path) override {
    g_autoptr(GFile) file = g_file_new_for_path(absolute_path.c_str());
    // Symlinks are followed, so the facts describe the target; a dangling link gives no facts,
    // like a path that does not exist.
    g_autoptr(GFileInfo) info = g_file_query_info(
        file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_UNIX_MODE,
        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (!info) return std::nullopt;
    FileFacts facts;
    const GFileType type = g_file_info_get_file_type(info);
    facts.is_dir = type == G_FILE_TYPE_DIRECTORY;
    const guint32 mode = g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE);
    // Folders carry the same bits for search permission, so a folder with mode 0755 must not count
    // as executable.
    facts.executable = type == G_FILE_TYPE_REGULAR && (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    // Without a content type both fields keep their defaults.
    if (const char* content_type = g_file_info_get_content_type(info)) {
      facts.content_type = content_type;
      facts.type_can_be_executable = g_content_type_can_be_executable(content_type);
    }
    return facts;
  }

  bool type_is_a(const std::string& type, const std::string& base) override {
    return g_content_type_is_a(type.c_str(), base.c_str());
  }

  Status open_uri(const std::string& uri) override {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      return fail(message_of(error, "no handler"));
    }
    return done();
  }

  // The application is chosen by the type the caller has checked, not looked up again from the
  // file, so what was judged is what decides the program that gets it.
  Status open_with_default(const std::string& absolute_path, const std::string& content_type) override {
    g_autoptr(GAppInfo) app = g_app_info_get_default_for_type(content_type.c_str(), FALSE);
    if (!app) return fail("no default application for " + content_type);
    g_autoptr(GFile) file = g_file_new_for_path(absolute_path.c_str());
    // A one-element list on the stack: it only borrows the file, so neither the node nor its data
    // is freed through the list.
    GList files{file, nullptr, nullptr};
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch(app, &files, nullptr, &error)) return fail(message_of(error, "launch failed"));
    return done();
  }

  Status show_item(const std::string& absolute_path) override {
    // Shared by the three calls below; GLib wants it null on entry, which holds because each
    // failure returns at once.
    g_autoptr(GError) error = nullptr;
    g_autofree char* uri = g_filename_to_uri(absolute_path.c_str(), nullptr, &error);
    if (!uri) return fail(message_of(error, "no file URI"));
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return fail(message_of(error, "no session bus"));
    const char* uris[] = {uri, nullptr};
    // Blocks the calling thread until the file manager replies, at most 5 seconds.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
        nullptr, &error);
    if (!reply) return fail(message_of(error, "no file manager"));
    return done();
  }
};

}  // namespace

Opening& system_opening() {
  static DesktopOpening opening;
  return opening;
}

std::optional<UrlHost> parse_url_host(std::string_view url) {
  const std::string text(url);
  // Relaxed, as addresses written by people arrive (spaces and non-ASCII in paths); the host is
  // kept as written so that its escapes can be judged here.
  g_autoptr(GUri) parsed = g_uri_parse(
      text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS),
      nullptr);
  if (!parsed) return std::nullopt;
  const char* host = g_uri_get_host(parsed);
  // A URL that parses but names no host, such as a mailto: address, gives an empty host; nullopt
  // is left for text that cannot be parsed or decoded.
  if (!host || !*host) return UrlHost{};
  g_autofree char* decoded = g_uri_unescape_string(host, nullptr);
  if (!decoded) return std::nullopt;
  return UrlHost{decoded, static_cast<bool>(g_hostname_is_ip_address(decoded))};
}

}  // namespace tovra::platform
