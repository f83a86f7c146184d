#pragma once
// Keys pressed while the focus is in a frame that the page cannot reach (the PDF viewer's) never
// come to the page's listeners, so the window's shortcuts would be dead there. Every key pressed
// with Ctrl, Alt or Super, and every function key, is also told to the page as the event
// "tovra2://frame-key" with {key, code, ctrl, shift, alt, meta} in the DOM's names; the page acts
// on it only while its focus is in such a frame. The key itself still goes on to the web view.
#include <string>

#include "shell/gtk_shell.h"

namespace tovra::gtk {

struct DomKey {
  std::string key;   // KeyboardEvent.key: "e", "\\", "Tab", "F5"
  std::string code;  // KeyboardEvent.code: "KeyE", "Backslash"; empty when not known
};

// The DOM's names of a key press: the key value from GDK's key value, the physical key from the
// X key code (evdev's code plus 8).
DomKey dom_key_of(guint keyval, guint hardware_keycode);

// Whether the page is told of this key press.
bool is_relayed_key(guint keyval, guint state, bool is_modifier);

// Connect once per view.
void relay_frame_keys(GtkDesktopShell& shell, ShellWindow& window);

}  // namespace tovra::gtk
