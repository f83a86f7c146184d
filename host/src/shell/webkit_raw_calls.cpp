// Calls with a raw body, posted by the page to its own protocol: the engine hands the bytes over
// as they are, where a message would first have to make a string of them on the page's thread (a
// 20 MiB picture held the page for seconds). The call's JSON text travels percent-encoded in the
// header "x-tovra-call" and carries the view's token like every other call, so frames and other
// pages, which do not know it, get nothing done.
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk_shell.h"

namespace tovra::gtk {
namespace {

constexpr const char* kCallHeader = "x-tovra-call";
constexpr gsize kReadChunk = gsize{1} << 20;

// Answers one request exactly once, from any thread; the request is finished on the UI thread.
class RequestResponder final : public Responder {
 public:
  RequestResponder(GtkDesktopShell& shell, WebKitURISchemeRequest* request)
      : shell_(shell), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  RequestResponder(const RequestResponder&) = delete;
  RequestResponder& operator=(const RequestResponder&) = delete;
  ~RequestResponder() override { reject("the call ended without an answer"); }

  void resolve(const OJson& value) override { finish(200, OJson{{"ok", true}, {"value", value}}); }
  void reject(const std::string& message) override { finish(200, OJson{{"ok", false}, {"error", message}}); }
  void refuse() { finish(403, OJson{{"ok", false}, {"error", "refused"}}); }

 private:
  void finish(int status, const OJson& message) {
    WebKitURISchemeRequest* request = request_;
    request_ = nullptr;
    if (!request) return;
    std::string text = message.dump(-1, ' ', false, OJson::error_handler_t::replace);
    GtkDesktopShell& shell = shell_;
    shell.run_on_ui_later(0, [&shell, request, status, text = std::move(text)] {
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      finish_page_request(request, bytes, status, "application/json", shell.csp());
      g_bytes_unref(bytes);
      g_object_unref(request);
    });
  }

  GtkDesktopShell& shell_;
  WebKitURISchemeRequest* request_;  // held until answered; the answer takes it
};

std::optional<std::string> call_text(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* encoded = headers ? soup_message_headers_get_one(headers, kCallHeader) : nullptr;
  if (!encoded) return std::nullopt;
  g_autofree char* text = g_uri_unescape_string(encoded, nullptr);
  if (!text) return std::nullopt;
  return std::string(text);
}

// The whole body, or nothing when it cannot be read or is larger than any call may be.
std::optional<std::string> body_of(WebKitURISchemeRequest* request) {
  g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
  std::string bytes;
  if (!stream) return bytes;
  for (;;) {
    const std::size_t had = bytes.size();
    if (had > kMaxBridgeMessageBytes) return std::nullopt;
    bytes.resize(had + kReadChunk);
    gsize got = 0;
    if (!g_input_stream_read_all(stream, bytes.data() + had, kReadChunk, &got, nullptr, nullptr)) return std::nullopt;
    bytes.resize(had + got);
    if (got < kReadChunk) return bytes;
  }
}

}  // namespace

void take_raw_call(GtkDesktopShell& shell, WebKitURISchemeRequest* request) {
  auto reply = std::make_shared<RequestResponder>(shell, request);
  ShellWindow* window = shell.find_by_view(webkit_uri_scheme_request_get_web_view(request));
  std::optional<std::string> text = call_text(request);
  if (!window || !text) {
    reply->refuse();
    return;
  }
  BridgeMessage message = read_bridge_message(*text, window->token, body_of(request));
  if (std::holds_alternative<BridgeIgnored>(message)) {
    reply->refuse();
    return;
  }
  if (auto* refusal = std::get_if<BridgeRefusal>(&message)) {
    reply->reject(refusal->message);
    return;
  }
  auto& req = std::get<BridgeRequest>(message);
  if (req.kind != BridgeKind::Raw) {
    reply->reject("`" + req.name + "`: only calls with a raw body come this way");
    return;
  }
  dispatch_page_call(shell, *window, req, reply);
}

}  // namespace tovra::gtk
