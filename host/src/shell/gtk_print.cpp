#include "shell/gtk_print.h"

namespace tovra::gtk {
namespace {

// The printed page's margins, on every side. The engine takes them from the print setup, not
// from the style sheet's @page rule.
constexpr double kPageMarginMm = 16;

GtkPageSetup* page_setup_with_margins() {
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_top_margin(setup, kPageMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, kPageMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, kPageMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, kPageMarginMm, GTK_UNIT_MM);
  return setup;
}

// GTK's own printer that writes a file carries its name in the desktop's language, and the
// dialog preselects a printer by name. Without it chosen, a machine whose only printer it is
// offers the dialog with Print disabled.
const char* file_printer_name() { return g_dgettext("gtk30", "Print to File"); }

GtkPrintSettings* pdf_settings(const PdfTarget& target) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, file_printer_name());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  const std::string file = target.name + ".pdf";
  if (g_path_is_absolute(target.folder.c_str())) {
    g_autofree gchar* path = g_build_filename(target.folder.c_str(), file.c_str(), nullptr);
    g_autofree gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
    if (uri) {
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      return settings;
    }
  }
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, target.name.c_str());
  return settings;
}

struct PrintRun {
  GtkWindow* parent;
  std::function<void(std::string)> failed;
};

}  // namespace

void print_to_pdf(WebKitWebView* view, GtkWindow* parent, const PdfTarget& target,
                  std::function<void(std::string)> failed) {
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  g_autoptr(GtkPrintSettings) settings = pdf_settings(target);
  g_autoptr(GtkPageSetup) setup = page_setup_with_margins();
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  auto* run = new PrintRun{parent, std::move(failed)};
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                     static_cast<PrintRun*>(data)->failed(error ? error->message : "");
                   }), run);
  // The operation lives until the engine has written the pages, which it does after the dialog.
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                     delete static_cast<PrintRun*>(data);
                     g_object_unref(op);
                   }), run);
  if (webkit_print_operation_run_dialog(operation, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    delete run;
    g_object_unref(operation);
  }
}

gboolean on_print_request(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
  g_autoptr(GtkPageSetup) setup = page_setup_with_margins();
  webkit_print_operation_set_page_setup(operation, setup);
  return FALSE;
}

}  // namespace tovra::gtk
