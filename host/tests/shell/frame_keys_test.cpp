#include <gtest/gtest.h>

#include "shell/frame_keys.h"

namespace tovra::gtk {
namespace {

constexpr guint kX = 8;  // X key codes are evdev's plus 8

// What the page's shortcuts look at: the key value and the physical key, as a keyboard gives them.
TEST(FrameKeys, KeysGetTheNamesTheDomGivesThem) {
  struct Case {
    guint keyval;
    guint evdev;
    const char* key;
    const char* code;
  } cases[] = {
      {GDK_KEY_e, 18, "e", "KeyE"},
      {GDK_KEY_U, 22, "U", "KeyU"},  // with Shift held
      {GDK_KEY_backslash, 43, "\\", "Backslash"},
      {GDK_KEY_backslash, 89, "\\", "IntlRo"},   // a Japanese keyboard beside the right Shift
      {GDK_KEY_yen, 124, "¥", "IntlYen"},
      {GDK_KEY_ISO_Left_Tab, 15, "Tab", "Tab"},  // Shift+Tab under X
      {GDK_KEY_F5, 63, "F5", "F5"},
      {GDK_KEY_Right, 106, "ArrowRight", "ArrowRight"},
      {GDK_KEY_3, 4, "3", "Digit3"},
      {GDK_KEY_plus, 13, "+", "Equal"},
      {GDK_KEY_Escape, 1, "Escape", "Escape"},
      {GDK_KEY_VoidSymbol, 200, "Unidentified", ""},
  };
  for (const auto& c : cases) {
    const DomKey key = dom_key_of(c.keyval, c.evdev + kX);
    EXPECT_EQ(key.key, c.key) << c.key;
    EXPECT_EQ(key.code, c.code) << c.key;
  }
}

TEST(FrameKeys, OnlyShortcutKeysAreTold) {
  EXPECT_TRUE(is_relayed_key(GDK_KEY_e, GDK_CONTROL_MASK, false));
  EXPECT_TRUE(is_relayed_key(GDK_KEY_t, GDK_MOD1_MASK, false));
  EXPECT_TRUE(is_relayed_key(GDK_KEY_F5, 0, false));
  EXPECT_TRUE(is_relayed_key(GDK_KEY_e, GDK_SUPER_MASK, false));
  // Typing stays the frame's: plain and shifted letters, Space, Enter, the Ctrl key on its own.
  EXPECT_FALSE(is_relayed_key(GDK_KEY_e, 0, false));
  EXPECT_FALSE(is_relayed_key(GDK_KEY_E, GDK_SHIFT_MASK, false));
  EXPECT_FALSE(is_relayed_key(GDK_KEY_space, 0, false));
  EXPECT_FALSE(is_relayed_key(GDK_KEY_Return, 0, false));
  EXPECT_FALSE(is_relayed_key(GDK_KEY_Control_L, GDK_CONTROL_MASK, true));
}

}  // namespace
}  // namespace tovra::gtk
