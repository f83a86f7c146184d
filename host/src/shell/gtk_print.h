#pragma once
// PDF export through the web view's print dialog: the document's name and folder offered for the
// file, GTK's file printer chosen, the printed page's margins set.
#include <functional>
#include <string>

#include "shell/gtk_shell.h"

namespace tovra::gtk {

struct PdfTarget {
  std::string name;    // the file name without ".pdf"
  std::string folder;  // an absolute folder, or empty for the dialog's own choice
};

// Runs the dialog (returning when it closes); a failure of the printing that follows reaches
// `failed` with the engine's message.
void print_to_pdf(WebKitWebView* view, GtkWindow* parent, const PdfTarget& target,
                  std::function<void(std::string)> failed);

// The view's "print" signal (a page's own window.print()): the same margins.
gboolean on_print_request(WebKitWebView* view, WebKitPrintOperation* operation, gpointer);

}  // namespace tovra::gtk
