// Native open dialogs and message boxes; the page never waits on a message box.
#include <memory>

#include "shell/gtk_shell.h"

namespace tovra::gtk {
namespace {

// Exact, case-sensitive match; an unknown or empty kind is shown as information.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "error") return GTK_MESSAGE_ERROR;
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  return GTK_MESSAGE_INFO;
}

// Turns one named group of extensions into a chooser filter. Extensions come without a dot: "Png"
// adds the patterns "*.png" and "*.PNG", while "*" is added bare, so that names without an
// extension match too.
void add_filter(GtkFileChooser* chooser, const DialogFilter& filter) {
  GtkFileFilter* f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, filter.name.c_str());
  for (const std::string& e : filter.extensions) {
    if (e == "*") {
      gtk_file_filter_add_pattern(f, "*");
      continue;
    }
    // Patterns are case-sensitive here, and users' files are named either way.
    g_autofree gchar* lower = g_ascii_strdown(e.c_str(), -1);
    g_autofree gchar* upper = g_ascii_strup(e.c_str(), -1);
    gtk_file_filter_add_pattern(f, (std::string("*.") + lower).c_str());
    gtk_file_filter_add_pattern(f, (std::string("*.") + upper).c_str());
  }
  // The chooser takes over the filter's floating reference, so it is not released here.
  gtk_file_chooser_add_filter(chooser, f);
}

}  // namespace

void show_message_box(GtkWindow* parent, const std::string& text, const std::string& title, const std::string& kind) {
  // The text goes through "%s" so that a percent sign in it is shown as written and not read as a
  // format. The box is also destroyed along with its parent.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(kind),
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Tovra2" : title.c_str());
  // The box destroys itself on any answer, including being closed, and the answer is not reported
  // to the caller.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// Returns as soon as the dialog is shown; done is called later from the response handler. It
// receives null when nothing was chosen, an array of paths when multiple is set, and otherwise a
// single path string.
void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, DialogDone done) {
  const bool folder = options.directory;
  const bool multiple = options.multiple;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(folder ? "フォルダを開く" : "ファイルを開く", parent,
                                  folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                  "開く", "キャンセル");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (options.default_path) {
    const std::string& start = *options.default_path;
    // An existing folder is opened itself; any other path is treated as a file, so its folder is
    // opened with that name selected.
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, start.c_str());
    else gtk_file_chooser_set_filename(chooser, start.c_str());
  }
  for (const auto& f : options.filters) add_filter(chooser, f);

  // What the response handler needs after this function has returned; the handler takes ownership
  // and deletes it.
  struct Pending {
    DialogDone done;
    bool multiple;
  };
  auto* pending = new Pending{std::move(done), multiple};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                     OJson picked = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       OJson list = OJson::array();
                       // Each name is copied into the JSON list, which is why the GTK list can be
                       // freed straight after. One chosen file "/a/b.txt" gives ["/a/b.txt"] with
                       // multiple set and "/a/b.txt" without.
                       for (GSList* it = files; it; it = it->next) list.push_back(static_cast<char*>(it->data));
                       g_slist_free_full(files, g_free);
                       if (p->multiple) picked = list;
                       else if (!list.empty()) picked = list[0];
                     }
                     p->done(picked);
                     // Drops the reference made at creation: a native chooser is not a widget, so
                     // no parent window owns it.
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace tovra::gtk
