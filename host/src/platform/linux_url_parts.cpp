#include <gio/gio.h>

#include "platform/url_parts.h"

namespace tovra::platform {

std::optional<UrlParts> parse_url_parts(std::string_view url) {
  const std::string text(url);
  // Relaxed, as a browser reads what it is given: surrounding blanks do not stop the address from
  // being understood, so the caller's own checks, not a parse failure, must refuse them.
  g_autoptr(GUri) parsed = g_uri_parse(
      text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED),
      nullptr);
  if (!parsed) return std::nullopt;
  UrlParts parts;
  g_autofree char* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
  parts.scheme = scheme;
  if (const char* host = g_uri_get_host(parsed)) parts.host = host;
  const char* user = g_uri_get_user(parsed);
  parts.has_user = user && *user;
  parts.has_password = g_uri_get_password(parsed) != nullptr;
  return parts;
}

}  // namespace tovra::platform
