// The page protocol: tovra://localhost/<file> serves the page's embedded files with the policy;
// a POST to it is a call with a raw body (webkit_raw_calls.cpp).
#include <string>

#include "app/media_types.h"
#include "shell/gtk_shell.h"

extern "C" GResource* tovra_page_get_resource(void);

namespace tovra::gtk {
namespace {

// Answers from the resources compiled into the program, not from the disk; whatever is not found
// there gets an empty 404 that carries the same policy header.
void serve_page_file(GtkDesktopShell& shell, WebKitURISchemeRequest* request) {
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";

  GBytes* bytes = nullptr;
  // An address that did not parse leaves host null and fails here too; a failed test keeps bytes
  // null, which leads to the 404.
  if (host && g_strcmp0(host, "localhost") == 0 && path.find("/../") == std::string::npos) {
    // A request for "/" has become "/index.html" by now and is looked up as "/page/index.html".
    bytes = g_resource_lookup_data(tovra_page_get_resource(), ("/page" + path).c_str(),
                                   G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  }
  if (!bytes) {
    GBytes* none = g_bytes_new_static("", 0);
    finish_page_request(request, none, 404, "text/plain", shell.csp());
    g_bytes_unref(none);
    return;
  }
  // The temporary string lives until this statement ends, so the pointer stays valid for the whole
  // call.
  finish_page_request(request, bytes, 200, std::string(media_type_for(path)).c_str(), shell.csp());
  g_bytes_unref(bytes);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkDesktopShell*>(data);
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") == 0) {
    take_raw_call(*shell, request);
    return;
  }
  serve_page_file(*shell, request);
}

// A status without a case of its own, such as 500, would go out as "Bad Request", so add a case
// along with a new status.
const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Bad Request";
  }
}

}  // namespace

// Ends the request, so call it once for each. File answers and raw call answers both pass through
// here and so get the same headers. The caller keeps its own reference to `bytes` and drops it
// afterwards.
void finish_page_request(WebKitURISchemeRequest* request, GBytes* bytes, int status, const char* type,
                         const std::string& csp) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(response, status, reason_of(status));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // A meta tag cannot carry frame-ancestors, so the policy travels as a header.
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The headers replace what set_content_type stored; with nosniff a missing type blocks scripts.
  soup_message_headers_set_content_type(headers, type, nullptr);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The shell is handed over as a bare pointer with no destroy function, so it must outlive the
// requests the context delivers. Registering the scheme as secure keeps the engine from treating
// the page as insecure content.
void register_page_scheme(WebKitWebContext* context, GtkDesktopShell& shell) {
  webkit_web_context_register_uri_scheme(context, "tovra", on_page_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tovra");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tovra");
}

}  // namespace tovra::gtk
