// The bridge between a window's page and the native host: calls in, answers, channel messages
// and events out, all through one ordered path.
#include <atomic>
#include <memory>

#include "app/bridge_message.h"
#include "app/dispatcher.h"
#include "app/page_operations.h"
#include "base/random_token.h"
#include "app/second_instance.h"
#include "app/text_responder.h"
#include "commands/speech.h"
#include "shell/frame_keys.h"
#include "shell/frame_links.h"
#include "shell/gtk_print.h"
#include "shell/gtk_shell.h"
#include "shell/posted_message.h"

extern "C" GResource* tovra_page_get_resource(void);

namespace tovra::gtk {
namespace {

// Looks the script template up in the compiled-in resources and puts this window's values in place
// of its placeholders. If the lookup fails, size stays 0 and the result is an empty script, not an
// error.
std::string bridge_script(const ShellWindow& w, const std::string& file_prefix) {
  g_autoptr(GBytes) bytes = g_resource_lookup_data(tovra_page_get_resource(), "/shell/page_bridge.js",
                                                   G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : "";
  std::string text(data, size);
  // The values are hex, a label of letters, digits and "-", and a loopback URL: nothing to escape.
  auto fill = [&text](const std::string& key, const std::string& value) {
    // The search resumes after the inserted value, so a value that contained its own key could not
    // loop forever. With "@LABEL@" at position 10 and the label "main", the next search starts at
    // 14.
    for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size())) {
      text.replace(pos, key.size(), value);
    }
  };
  fill("@TOKEN@", w.token);
  fill("@FILE_PREFIX@", file_prefix);
  fill("@LABEL@", w.label);
  return text;
}

// Answers one call. The address is copied when the call arrives, so a late answer still names the
// document that asked. Whichever of resolve, resolve_text or reject comes first wins, even between
// threads, and later ones do nothing.
class PageResponder final : public Responder, public TextResponder {
 public:
  PageResponder(GtkDesktopShell& shell, PageAddress to, OJson id) : shell_(shell), to_(std::move(to)), id_(std::move(id)) {}
  // The value is written into the message as text, never copied into a message value first: a
  // large answer (a scan of a whole tree) is serialised once.
  void resolve(const OJson& value) override { resolve_text(dump(value)); }
  // json_text must already be valid JSON, since it is spliced in unescaped. With id 7 and the text
  // [1,2] the page gets {"kind":"answer","id":7,"ok":true,"value":[1,2]}.
  void resolve_text(std::string json_text) override {
    if (answered_.exchange(true)) return;
    std::string msg = R"({"kind":"answer","id":)" + dump(id_) + R"(,"ok":true,"value":)";
    msg.reserve(msg.size() + json_text.size() + 1);
    msg.append(json_text).push_back('}');
    shell_.send_to_page(to_, std::move(msg));
  }
  void reject(const std::string& message) override {
    if (answered_.exchange(true)) return;
    shell_.send_to_page(to_, dump(OJson{{"kind", "answer"}, {"id", id_}, {"ok", false}, {"error", message}}));
  }

 private:
  // Writes compact JSON on one line. Invalid UTF-8, as a file name may hold, becomes the
  // replacement character; the library's default handler would throw instead.
  static std::string dump(const OJson& value) { return value.dump(-1, ' ', false, OJson::error_handler_t::replace); }
  GtkDesktopShell& shell_;
  PageAddress to_;
  OJson id_;
  std::atomic<bool> answered_{false};
};

// Unlike a responder, a channel may send many times. Its address stays that of the document that
// opened it, even after the window has loaded another one. It holds the shell by reference, so the
// shell must outlive it.
class PageChannel final : public Channel {
 public:
  PageChannel(GtkDesktopShell& shell, PageAddress to, std::uint64_t id) : shell_(shell), to_(std::move(to)), id_(id) {}
  void send(const OJson& message) override {
    OJson msg{{"kind", "channel"}, {"channel", id_}, {"message", message}};
    shell_.send_to_page(to_, msg.dump(-1, ' ', false, OJson::error_handler_t::replace));
  }

 private:
  GtkDesktopShell& shell_;
  PageAddress to_;
  std::uint64_t id_;
};

// Runs fn once from the default main context, after the current callback has returned. Default
// priority keeps it from waiting behind redraws, as an ordinary idle source would.
void run_soon(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        // Removing the source also runs the destroy function below, which frees the boxed function
        // and everything it captured, such as a responder.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Shared by the script-message and load-changed handlers. The first one's closure owns and deletes
// it; the shell and window are only pointed to and must outlive both handlers.
struct BridgeContext {
  GtkDesktopShell* shell;
  ShellWindow* window;
};

// Carries out an operation on the window itself, without going through the command dispatcher.
// Arguments are checked before any branch reads them, so a bad call is rejected with no side
// effect.
void run_page_operation(ShellWindow& w, const std::string& op, const OJson& given,
                        const std::shared_ptr<Responder>& reply) {
  Result<Args> args = take_operation_args(op, given);
  if (!args) {
    reply->reject(args.error());
    return;
  }
  GtkWindow* win = GTK_WINDOW(w.window);
  // GTK measures in logical pixels, while the page is given device pixels: a view of 800 by 600 at
  // scale 2 is reported as 1600 by 1200.
  const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
  if (op == "dialog.open") {
    Result<OpenDialogOptions> options = open_dialog_options(*args);
    if (!options) {
      reply->reject(options.error());
      return;
    }
    // Capturing reply by value keeps the responder alive until the callback has used it, however
    // long the dialog stays open.
    show_open_dialog(win, *options, [reply](OJson picked) { reply->resolve(picked); });
  } else if (op == "dialog.message") {
    show_message_box(win, args->text("text"), args->opt_text("title").value_or(""), args->opt_text("kind").value_or(""));
    reply->resolve(nullptr);
  } else if (op == "clipboard.writeText") {
    clipboard_write_text(args->text("text"));
    reply->resolve(nullptr);
  } else if (op == "clipboard.readImage") {
    // No image is a normal outcome and answers null rather than an error. A found image travels as
    // base64 because the answer is JSON text.
    auto png = clipboard_read_image_png();
    if (!png) {
      reply->resolve(nullptr);
    } else {
      g_autofree gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png->data()), png->size());
      reply->resolve(OJson(b64));
    }
  } else if (op == "window.close") {
    // Answered before the close, while the page is still there to receive it.
    reply->resolve(nullptr);
    gtk_window_close(win);
  } else if (op == "window.setTitle") {
    gtk_window_set_title(win, args->text("title").c_str());
    reply->resolve(nullptr);
  } else if (op == "window.setAlwaysOnTop") {
    gtk_window_set_keep_above(win, args->boolean("on"));
    reply->resolve(nullptr);
  } else if (op == "window.outerPosition") {
    int x = 0, y = 0;
    gtk_window_get_position(win, &x, &y);
    reply->resolve(OJson{{"x", x * scale}, {"y", y * scale}});
  } else if (op == "window.innerSize") {
    // Measures the web view rather than the whole window, so anything around the view is left out.
    reply->resolve(OJson{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(w.view)) * scale},
                         {"height", gtk_widget_get_allocated_height(GTK_WIDGET(w.view)) * scale}});
  } else if (op == "window.printPdf") {
    // The dialog runs a loop of its own: not inside the message handler that brought the call.
    g_object_ref(w.view);
    // The deferred function holds bare pointers, so these references keep both widgets alive until
    // it has run; it releases them at its end. It must not capture w, which may be gone by then.
    g_object_ref(w.window);
    run_soon([view = w.view, window = w.window, reply,
              target = PdfTarget{args->text("name"), args->opt_text("folder").value_or("")}] {
      // The window may be gone by the time the pages are written.
      print_to_pdf(view, GTK_WINDOW(window), target, [](const std::string& message) {
        show_message_box(nullptr, "PDF出力に失敗しました: " + message, "Tovra2", "error");
      });
      // Says only that print_to_pdf has returned. A failure reaches the user through the message
      // box above, not the page through a rejection.
      reply->resolve(nullptr);
      g_object_unref(window);
      g_object_unref(view);
    });
  } else if (op == "window.scaleFactor") {
    reply->resolve(OJson(scale));
  } else if (op == "window.collectGarbage") {
    ask_page_to_collect(w.view, reply);
  }
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* ctx = static_cast<BridgeContext*>(data);
  GtkDesktopShell& shell = *ctx->shell;
  ShellWindow& w = *ctx->window;
  std::optional<PostedMessage> posted = read_posted_message(webkit_javascript_result_get_js_value(result));
  if (!posted) return;

  BridgeMessage message = read_bridge_message(posted->text, w.token, std::move(posted->body));
  // Frames and other pages do not know the token: they are ignored without an answer.
  if (std::holds_alternative<BridgeIgnored>(message)) return;
  // Taken before anything runs. If a call arrives at generation 2 and the page then reloads, its
  // answer still carries 2 while the window is at 3, which marks it as stale.
  const PageAddress from{w.label, w.generation};
  if (auto* refusal = std::get_if<BridgeRefusal>(&message)) {
    PageResponder(shell, from, refusal->id).reject(refusal->message);
    return;
  }
  auto& req = std::get<BridgeRequest>(message);
  auto reply = std::make_shared<PageResponder>(shell, from, req.id);
  switch (req.kind) {
    case BridgeKind::Op: run_page_operation(w, req.name, req.args, reply); return;
    case BridgeKind::Listen:
      // Answered before the host learns of the listener, so the answer is sent ahead of any event
      // that on_page_listens may send.
      reply->resolve(nullptr);
      on_page_listens(shell.app(), w.label, req.name);
      return;
    case BridgeKind::Call:
    case BridgeKind::Raw: break;
  }
  dispatch_page_call(shell, w, req, reply);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document: answers and channel messages for the old one are dropped from now on.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* ctx = static_cast<BridgeContext*>(data);
  // Raised before the notifications below, so whatever they cause to be sent to the old document
  // is already out of date. The count starts at 1 in attach_bridge, so the first committed load
  // makes it 2.
  ctx->window->generation++;
  on_page_gone(ctx->shell->app(), ctx->window->label);
  // The page's own unload handler may never run (a crash, a forced reload); its speech stops here.
  speech_page_gone(ctx->shell->app(), ctx->window->label);
}

}  // namespace

// Consumes req: its arguments, or its body and headers, are moved into the call and must not be
// read afterwards. The name is copied because the rejection at the end still needs it.
void dispatch_page_call(GtkDesktopShell& shell, ShellWindow& w, BridgeRequest& req,
                        const std::shared_ptr<Responder>& reply) {
  const PageAddress from{w.label, w.generation};
  Call call;
  call.command = req.name;
  call.window_label = w.label;
  call.responder = reply;
  // Captures the address by value, so each channel the command opens stays tied to the document
  // that made this call.
  call.open_channel = [&shell, from](std::uint64_t id) { return std::make_shared<PageChannel>(shell, from, id); };
  if (req.kind == BridgeKind::Raw) call.raw = RawBody{std::move(req.body), std::move(req.headers)};
  else call.args = std::move(req.args);
  // The call holds its own share of the responder, so reply is still usable here after the move.
  if (!invoke_dispatcher(shell.app(), std::move(call))) reply->reject("unknown command `" + req.name + "`");
}

// Call it before the window loads its page, since the script is injected at document start. The
// token must be set before bridge_script copies it; without one, nothing is installed and the
// result is false.
bool attach_bridge(GtkDesktopShell& shell, ShellWindow& window, const std::string& file_prefix) {
  window.token = random_token();
  if (window.token.empty()) return false;
  window.generation = 1;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window.view);
  // Together with top-frame injection, this pattern keeps the token out of embedded frames and
  // pages from other addresses. The list must end with nullptr.
  const gchar* only_our_pages[] = {"tovra://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(window, file_prefix).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_our_pages, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* ctx = new BridgeContext{&shell, &window};
  g_signal_connect_data(content, "script-message-received::tovra", G_CALLBACK(on_script_message), ctx,
                        [](gpointer p, GClosure*) { delete static_cast<BridgeContext*>(p); }, GConnectFlags(0));
  // Registered after the signal is connected, so no message can arrive without a handler.
  webkit_user_content_manager_register_script_message_handler(content, "tovra");

  // Link clicks and new-window requests become the page's event before the policy below refuses them.
  take_link_navigations(shell, window);
  relay_frame_keys(shell, window);
  guard_navigation(window.view, file_prefix);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), ctx);

  WebKitSettings* settings = webkit_web_view_get_settings(window.view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // Only the variable's presence counts, not its value.
  if (g_getenv("TOVRA2_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  return true;
}

}  // namespace tovra::gtk
