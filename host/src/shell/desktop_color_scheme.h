#pragma once
// The desktop's light or dark choice, for the page's automatic theme. Private to shell/.

namespace tovra::gtk {

// Reads the choice from the desktop settings portal over the session bus and follows its
// changes; without a portal, or while it states no preference, GTK's own setting stands.
// UI thread, once, after GTK has started.
void follow_desktop_color_scheme();

}  // namespace tovra::gtk
