// The page's request that its web process collect the page's script heap now, handed to the
// web process's extension (web_extension/collector.cpp). Answers true once the collection has been
// done, false when nothing took the message: without the extension the program runs as before, on
// the engine's own collections alone.
#include <memory>

#include "shell/gtk_shell.h"
#include "shell/web_extension/collect_message.h"

namespace tovra::gtk {

void ask_page_to_collect(WebKitWebView* view, std::shared_ptr<Responder> reply) {
  auto* held = new std::shared_ptr<Responder>(std::move(reply));
  auto done = [](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Responder>> reply(static_cast<std::shared_ptr<Responder>*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(WebKitUserMessage) answer =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    (*reply)->resolve(OJson(answer != nullptr));
  };
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(kCollectGarbageMessage, nullptr), nullptr,
                                       done, held);
}

}  // namespace tovra::gtk
