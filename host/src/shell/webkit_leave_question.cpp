#include "shell/gtk_shell.h"

namespace tovra::gtk {
namespace {

constexpr const char* kConfirmCloseEvent = "tovra2://confirm-close";

struct LeavingPage {
  GtkDesktopShell* shell;
  std::string label;
};

// The engine's sheet speaks the desktop's language and, under automation, is accepted unseen.
// It is answered "stay" at once: the page cannot show its own dialog box while the engine waits
// for this answer, so it is asked afterwards and closes the window itself when the user agrees.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  const auto* page = static_cast<const LeavingPage*>(data);
  page->shell->emit_to(page->label, kConfirmCloseEvent, nullptr);
  return TRUE;
}

}  // namespace

void ask_page_before_leaving(GtkDesktopShell& shell, ShellWindow& window) {
  g_signal_connect_data(window.view, "script-dialog", G_CALLBACK(on_script_dialog),
                        new LeavingPage{&shell, window.label},
                        [](gpointer p, GClosure*) { delete static_cast<LeavingPage*>(p); }, GConnectFlags(0));
}

}  // namespace tovra::gtk
