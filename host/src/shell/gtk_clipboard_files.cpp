// The clipboard's file lists, read and offered through GTK's request callbacks: the callers wait
// on their own threads, so the UI thread never runs a nested loop for another program's answer.
#include <memory>

#include "shell/gtk_shell.h"

namespace tovra::gtk {
namespace {

using platform::ClipboardFileTexts;

constexpr const char* kCopiedFiles = "x-special/gnome-copied-files";
constexpr const char* kUriList = "text/uri-list";
enum TargetInfo : guint { kInfoCopiedFiles, kInfoUriList, kInfoText };

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// Runs fn on the thread that drives GTK's main context. A caller already on that thread has it run
// before this returns; from another thread it is queued. The function lives on the heap because
// the caller may be gone by then, and the second callback deletes it after its single run.
void on_ui(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// A failed request carries a negative length, so a missing format and an empty one both give
// nullopt. The bytes are copied because GTK owns the selection data only for the length of the
// callback.
std::optional<std::string> bytes_of(GtkSelectionData* data) {
  if (!data) return std::nullopt;
  const gint length = gtk_selection_data_get_length(data);
  if (length <= 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)), static_cast<std::size_t>(length));
}

// One read's state, handed as a raw pointer through two chained requests; the last callback
// deletes it.
struct ReadJob {
  std::function<void(ClipboardFileTexts)> done;
  ClipboardFileTexts texts;
};

void on_uri_list(GtkClipboard*, GtkSelectionData* data, gpointer p) {
  std::unique_ptr<ReadJob> job(static_cast<ReadJob*>(p));
  job->texts.uri_list = bytes_of(data);
  // Runs on the UI thread, once per read, even when neither format was offered and both texts are
  // nullopt.
  job->done(std::move(job->texts));
}

// First answer of a read. The second request starts only here, so the two callbacks never touch
// the job at the same time, and ownership passes on with it.
void on_copied_files(GtkClipboard* cb, GtkSelectionData* data, gpointer p) {
  auto* job = static_cast<ReadJob*>(p);
  job->texts.copied_files = bytes_of(data);
  gtk_clipboard_request_contents(cb, gdk_atom_intern_static_string(kUriList), on_uri_list, job);
}

// What the clipboard offers while it is ours: the lists and the text it held before.
struct Offer {
  ClipboardFileTexts lists;
  std::optional<std::string> text;
  std::function<void(Status)> done;
};

// Called when a program asks for one of the offered formats; info is the number that format was
// registered with. If the matching text is absent, nothing is set and the asker gets no data.
void give_offer(GtkClipboard*, GtkSelectionData* data, guint info, gpointer p) {
  const auto* offer = static_cast<Offer*>(p);
  const std::string* bytes = nullptr;
  if (info == kInfoCopiedFiles && offer->lists.copied_files) bytes = &*offer->lists.copied_files;
  if (info == kInfoUriList && offer->lists.uri_list) bytes = &*offer->lists.uri_list;
  if (bytes) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(bytes->data()),
                           static_cast<gint>(bytes->size()));
  } else if (info == kInfoText && offer->text) {
    gtk_selection_data_set_text(data, offer->text->c_str(), static_cast<gint>(offer->text->size()));
  }
}

void drop_offer(GtkClipboard*, gpointer p) { delete static_cast<Offer*>(p); }

void on_previous_text(GtkClipboard* cb, const gchar* text, gpointer p) {
  auto* offer = static_cast<Offer*>(p);
  // Must be saved before the clipboard is taken below, which replaces the previous contents; text
  // is null when there was none.
  if (text) offer->text = std::string(text);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kCopiedFiles), 0, kInfoCopiedFiles);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kUriList), 0, kInfoUriList);
  if (offer->text) gtk_target_list_add_text_targets(list, kInfoText);
  gint count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  // Copied out now, because the offer may no longer exist once it has been handed over or deleted.
  auto done = offer->done;
  // GTK owns the offer from here on and frees it when something else takes the clipboard.
  const gboolean taken = gtk_clipboard_set_with_data(cb, table, static_cast<guint>(count), give_offer, drop_offer, offer);
  gtk_target_table_free(table, count);
  if (!taken) {
    // GTK ignores both callbacks when taking the clipboard fails, so drop_offer will not run and
    // the offer is freed here.
    delete offer;
    done(fail("クリップボードの所有権を取得できませんでした"));
    return;
  }
  // A clipboard manager keeps the list after the program ends.
  gtk_clipboard_set_can_store(cb, nullptr, 0);
  done(tovra::done());
}

class GtkClipboardFiles final : public platform::ClipboardFiles {
 public:
  void read(std::function<void(ClipboardFileTexts)> done) override {
    on_ui([done = std::move(done)]() mutable {
      auto* job = new ReadJob{std::move(done), {}};
      gtk_clipboard_request_contents(clipboard(), gdk_atom_intern_static_string(kCopiedFiles), on_copied_files, job);
    });
  }
  void write(ClipboardFileTexts texts, std::function<void(Status)> done) override {
    on_ui([texts = std::move(texts), done = std::move(done)]() mutable {
      auto* offer = new Offer{std::move(texts), std::nullopt, std::move(done)};
      // Asking for the old text comes first; on_previous_text then takes the clipboard and reports
      // the outcome.
      gtk_clipboard_request_text(clipboard(), on_previous_text, offer);
    });
  }
};

}  // namespace

platform::ClipboardFiles& gtk_clipboard_files() {
  static GtkClipboardFiles files;
  return files;
}

}  // namespace tovra::gtk
