// The one web context all windows share: persistent storage, Japanese as the page language, how
// its web processes give memory back (their memory checks, and the extension that collects a
// page's script heap when the page asks), and automation when the program runs under WebDriver.
#include <string>

#include "base/identity.h"
#include "shell/gtk_shell.h"
#include "shell/webkit_extension_folder.h"

namespace tovra::gtk {
namespace {

std::string under_user_dir(const char* base, const char* leaf) {
  g_autofree gchar* path = g_build_filename(base, kIdentifier, leaf, nullptr);
  return path;
}

WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer shell) {
  return static_cast<GtkDesktopShell*>(shell)->take_view_for_automation();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer shell) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 0, 14, 5);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), shell);
}

}  // namespace

WebKitMemoryPressureSettings* make_web_process_memory_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMb);
  // The strict threshold first: the engine refuses a conservative one that is not below the strict
  // one in force.
  webkit_memory_pressure_settings_set_strict_threshold(settings, kWebProcessStrictMb / double(kWebProcessMemoryLimitMb));
  webkit_memory_pressure_settings_set_conservative_threshold(settings,
                                                             kWebProcessReleaseMb / double(kWebProcessMemoryLimitMb));
  webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
  return settings;
}

WebKitWebContext* make_web_context(GtkDesktopShell& shell) {
  const std::string data = under_user_dir(g_get_user_data_dir(), "webdata");
  const std::string cache = under_user_dir(g_get_user_cache_dir(), "webcache");
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = make_web_process_memory_settings();
  WebKitWebContext* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(manager);

  const gchar* languages[] = {"ja", nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Without the extension the program runs all the same; only a page's early collections are lost.
  if (const auto extensions = web_extension_folder()) {
    webkit_web_context_set_web_extensions_directory(context, extensions->c_str());
  }

  if (shell.automation()) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

}  // namespace tovra::gtk
