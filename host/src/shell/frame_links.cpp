#include "shell/frame_links.h"

namespace tovra::gtk {
namespace {

constexpr const char* kFrameLinkEvent = "tovra2://frame-link";

struct LinkTarget {
  GtkDesktopShell* shell;
  std::string label;
};

OJson link_payload(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // WebKit counts buttons from 1 and uses 0 for none; the page expects the DOM's numbers.
  const int button = static_cast<int>(webkit_navigation_action_get_mouse_button(action)) - 1;
  const guint mods = webkit_navigation_action_get_modifiers(action);
  const bool ctrl = (mods & (GDK_CONTROL_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  return OJson{{"url", uri ? uri : ""}, {"button", button}, {"ctrl", ctrl}};
}

gboolean on_link_decision(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const bool user_click = webkit_navigation_action_is_user_gesture(action);
  // Loads and script navigations (frames' sources, the page's own downloads) stay with the policy.
  if (!new_window && (!user_click || webkit_navigation_action_get_navigation_type(action) !=
                                         WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  // A window that a script asks for on its own opens nothing, not even in the browser.
  if (!user_click) return TRUE;
  const auto* target = static_cast<const LinkTarget*>(data);
  target->shell->emit_to(target->label, kFrameLinkEvent, link_payload(action));
  return TRUE;
}

}  // namespace

void take_link_navigations(GtkDesktopShell& shell, ShellWindow& window) {
  g_signal_connect_data(window.view, "decide-policy", G_CALLBACK(on_link_decision),
                        new LinkTarget{&shell, window.label},
                        [](gpointer p, GClosure*) { delete static_cast<LinkTarget*>(p); }, GConnectFlags(0));
}

}  // namespace tovra::gtk
