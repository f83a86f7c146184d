// Keeps every window on the program's page: navigations elsewhere are refused, the engine's own
// menu items that would navigate, reload, open or download are removed, and nothing is downloaded.
#include <algorithm>
#include <array>
#include <string>

#include "app/navigation_rule.h"
#include "shell/gtk_shell.h"

namespace tovra::gtk {
namespace {

NavigationCause cause_of(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationCause::Link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationCause::Form;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationCause::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationCause::Reload;
    case WEBKIT_NAVIGATION_TYPE_OTHER: break;
  }
  return NavigationCause::Other;
}

struct Guard {
  std::string file_prefix;
  // The last navigation let through was to an address only a frame may show. The engine does not
  // say which frame navigates, so when the top frame then starts a load, that load is stopped
  // before it replaces the page.
  bool frame_address_let_through = false;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A middle click or a link the page did not take over ends here; the page keeps its place.
      if (!uri || !navigation_allowed(uri, cause_of(webkit_navigation_action_get_navigation_type(action)), guard->file_prefix)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      guard->frame_address_let_through = !is_program_page(uri);
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // What the engine cannot show would be downloaded.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

constexpr std::array kLeavingActions = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,           WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,             WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,                WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
};

bool leaves_page(WebKitContextMenuAction action) {
  return std::find(kLeavingActions.begin(), kLeavingActions.end(), action) != kLeavingActions.end();
}

// Separators left at an end or doubled once items went.
void tidy_separators(WebKitContextMenu* menu) {
  bool previous_was_separator = true;
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    const bool separator = webkit_context_menu_item_is_separator(item);
    const bool last = i + 1 == webkit_context_menu_get_n_items(menu);
    if (separator && (previous_was_separator || last)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    previous_was_separator = separator;
    ++i;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (leaves_page(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
    else ++i;
  }
  tidy_separators(menu);
  // Nothing left to offer: no menu at all.
  return webkit_context_menu_get_n_items(menu) == 0;
}

// Only the top frame's loads are reported here.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  if (event == WEBKIT_LOAD_STARTED && guard->frame_address_let_through) webkit_web_view_stop_loading(view);
}

}  // namespace

void guard_navigation(WebKitWebView* view, const std::string& file_prefix) {
  auto* guard = new Guard{file_prefix};
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), guard,
                        [](gpointer p, GClosure*) { delete static_cast<Guard*>(p); }, GConnectFlags(0));
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), guard);
}

}  // namespace tovra::gtk
