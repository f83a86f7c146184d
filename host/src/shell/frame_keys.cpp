/*
 * Watches key presses on a window's web view and sends the chosen ones to the page under DOM
 * names. A press is first filtered by modifier and key, then compared with the last one told, and
 * only then translated and emitted. The handler returns FALSE on every path, so it observes keys
 * without consuming them. The state it needs belongs to the signal connection and is freed with
 * it.
 */
#include "shell/frame_keys.h"

#include <string_view>
#include <utility>

namespace tovra::gtk {
namespace {

constexpr const char* kFrameKeyEvent = "tovra2://frame-key";
constexpr guint kXKeycodeOffset = 8;  // X numbers the keys from evdev's code plus 8
// Shift is not among these, so Shift with a letter counts as ordinary typing and is not relayed;
// its state is still reported when another modifier is held.
constexpr guint kModifiers = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;

// evdev codes of the keys a shortcut can use, with the DOM's names for them.
constexpr std::pair<guint, std::string_view> kCodes[] = {
    {1, "Escape"}, {2, "Digit1"}, {3, "Digit2"}, {4, "Digit3"}, {5, "Digit4"}, {6, "Digit5"}, {7, "Digit6"},
    {8, "Digit7"}, {9, "Digit8"}, {10, "Digit9"}, {11, "Digit0"}, {12, "Minus"}, {13, "Equal"}, {14, "Backspace"},
    {15, "Tab"}, {16, "KeyQ"}, {17, "KeyW"}, {18, "KeyE"}, {19, "KeyR"}, {20, "KeyT"}, {21, "KeyY"}, {22, "KeyU"},
    {23, "KeyI"}, {24, "KeyO"}, {25, "KeyP"}, {26, "BracketLeft"}, {27, "BracketRight"}, {28, "Enter"},
    {30, "KeyA"}, {31, "KeyS"}, {32, "KeyD"}, {33, "KeyF"}, {34, "KeyG"}, {35, "KeyH"}, {36, "KeyJ"}, {37, "KeyK"},
    {38, "KeyL"}, {39, "Semicolon"}, {40, "Quote"}, {41, "Backquote"}, {43, "Backslash"}, {44, "KeyZ"},
    {45, "KeyX"}, {46, "KeyC"}, {47, "KeyV"}, {48, "KeyB"}, {49, "KeyN"}, {50, "KeyM"}, {51, "Comma"},
    {52, "Period"}, {53, "Slash"}, {57, "Space"}, {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"},
    {64, "F6"}, {65, "F7"}, {66, "F8"}, {67, "F9"}, {68, "F10"}, {87, "F11"}, {88, "F12"}, {89, "IntlRo"},
    {96, "NumpadEnter"}, {102, "Home"}, {103, "ArrowUp"}, {104, "PageUp"}, {105, "ArrowLeft"},
    {106, "ArrowRight"}, {107, "End"}, {108, "ArrowDown"}, {109, "PageDown"}, {110, "Insert"}, {111, "Delete"},
    {124, "IntlYen"}, {74, "NumpadSubtract"}, {78, "NumpadAdd"}, {82, "Numpad0"}, {55, "NumpadMultiply"},
    {98, "NumpadDivide"}, {71, "Numpad7"}, {72, "Numpad8"}, {73, "Numpad9"}, {75, "Numpad4"},
};

// Looked up before the conversion to a character, since keys such as the arrows have none and
// would come out as "Unidentified". Shift+Tab arrives as ISO_Left_Tab and must still be "Tab".
constexpr std::pair<guint, std::string_view> kNamedKeys[] = {
    {GDK_KEY_Tab, "Tab"}, {GDK_KEY_ISO_Left_Tab, "Tab"}, {GDK_KEY_Escape, "Escape"}, {GDK_KEY_Return, "Enter"},
    {GDK_KEY_KP_Enter, "Enter"}, {GDK_KEY_BackSpace, "Backspace"}, {GDK_KEY_Delete, "Delete"},
    {GDK_KEY_Home, "Home"}, {GDK_KEY_End, "End"}, {GDK_KEY_Page_Up, "PageUp"}, {GDK_KEY_Page_Down, "PageDown"},
    {GDK_KEY_Left, "ArrowLeft"}, {GDK_KEY_Right, "ArrowRight"}, {GDK_KEY_Up, "ArrowUp"}, {GDK_KEY_Down, "ArrowDown"},
};

bool is_function_key(guint keyval) { return keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12; }

std::string key_value(guint keyval) {
  for (const auto& [named, name] : kNamedKeys) {
    if (named == keyval) return std::string(name);
  }
  // GDK numbers the function keys in sequence, so F5 is four above F1 and gives 4 + 1 = 5.
  if (is_function_key(keyval)) return "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
  // The key value already reflects layout and Shift, so Shift+E gives "E" here while the physical
  // code stays "KeyE".
  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c == 0 || g_unichar_iscntrl(c)) return "Unidentified";
  char utf8[8] = {};
  const int n = g_unichar_to_utf8(c, utf8);
  // g_unichar_to_utf8 returns the byte count and adds no terminator, so the length is passed on.
  return std::string(utf8, static_cast<std::size_t>(n));
}

// One per connected view. It keeps its own copy of the label but only borrows the shell, which
// must outlive the connection.
struct KeyTarget {
  GtkDesktopShell* shell;
  std::string label;
  // The view hands a key the page left alone back to GTK, which emits the signal for it again: the
  // same press, with the same time, is told once.
  bool told_any = false;
  guint32 told_time = 0;
  guint told_keyval = 0;
  guint16 told_keycode = 0;
};

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  // Filtering comes first so that a key that is not relayed leaves the remembered press untouched.
  if (!is_relayed_key(event->keyval, event->state, event->is_modifier != 0)) return FALSE;
  auto* target = static_cast<KeyTarget*>(data);
  // The flag is needed because zero is a possible event time, so zeroed fields alone could not
  // mean that nothing was told yet. A later press of the same key has a new time and is told
  // again.
  if (target->told_any && target->told_time == event->time && target->told_keyval == event->keyval &&
      target->told_keycode == event->hardware_keycode) {
    return FALSE;
  }
  target->told_any = true;
  target->told_time = event->time;
  target->told_keyval = event->keyval;
  target->told_keycode = event->hardware_keycode;
  const DomKey key = dom_key_of(event->keyval, event->hardware_keycode);
  const guint s = event->state;
  target->shell->emit_to(target->label, kFrameKeyEvent,
                         OJson{{"key", key.key}, {"code", key.code}, {"ctrl", (s & GDK_CONTROL_MASK) != 0},
                               {"shift", (s & GDK_SHIFT_MASK) != 0}, {"alt", (s & GDK_MOD1_MASK) != 0},
                               {"meta", (s & (GDK_SUPER_MASK | GDK_META_MASK)) != 0}});
  return FALSE;  // the view handles the key as it always does
}

}  // namespace

// The two names are found independently: with a French layout, the key value for "a" with key code
// 24 gives the key "a" and, from 24 - 8 = 16, the code "KeyQ".
DomKey dom_key_of(guint keyval, guint hardware_keycode) {
  DomKey out{key_value(keyval), ""};
  // Both numbers are unsigned, so a key code below 8 would wrap to a huge value; it leaves the
  // code empty instead.
  if (hardware_keycode >= kXKeycodeOffset) {
    const guint evdev = hardware_keycode - kXKeycodeOffset;
    for (const auto& [code, name] : kCodes) {
      if (code == evdev) out.code = std::string(name);
    }
  }
  return out;
}

bool is_relayed_key(guint keyval, guint state, bool is_modifier) {
  // Pressing a modifier by itself is not told, even while another one is held.
  if (is_modifier) return false;
  return (state & kModifiers) != 0 || is_function_key(keyval);
}

// A second connection would have its own record of the last press, so the page would hear each key
// twice. Without the "after" flag the handler runs before the view's default one.
void relay_frame_keys(GtkDesktopShell& shell, ShellWindow& window) {
  g_signal_connect_data(window.view, "key-press-event", G_CALLBACK(on_key_press), new KeyTarget{&shell, window.label},
                        [](gpointer p, GClosure*) { delete static_cast<KeyTarget*>(p); }, GConnectFlags(0));
}

}  // namespace tovra::gtk
