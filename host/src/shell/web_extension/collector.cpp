// The web process's extension: when the host asks, a full collection of the page's script heap.
// Closed tabs leave only garbage behind, but a page that allocates little may go through many
// rounds of opening and closing tabs before the engine's next full collection, and until then the
// web process keeps all they held. It does nothing else and answers no other message.
#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/web_extension/collect_message.h"

namespace {

using tovra::gtk::kCollectGarbageMessage;

using CollectNow = void (*)(JSContextRef);

// JSGarbageCollect, the one call the engine's headers offer, only tells the heap that much has
// become garbage, which moves its next full collection a little closer: seen here, an object
// dropped by the page was still there more than 10 s later. The engine's library also exports the
// collection itself, done at once and in full, under a name its public headers leave out; without
// it nothing is done and the host is told so.
CollectNow full_collection() {
  static const auto found =
      reinterpret_cast<CollectNow>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  return found;
}

// The engine marks its frame calls as going (frames may live in other processes one day) and offers
// nothing in their place; the page's frame is in this process. Only the global context reaches
// the heap: a JSCContext has no call for it.
bool collect_now(WebKitWebPage* page) {
  const CollectNow collect = full_collection();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!collect || !context) return false;
  collect(context);
  return true;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCollectGarbageMessage) != 0) return FALSE;
  // Unanswered, the host hears that nothing was done.
  if (!collect_now(page)) return FALSE;
  webkit_user_message_send_reply(message, webkit_user_message_new(kCollectGarbageMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
