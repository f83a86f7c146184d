#pragma once
// Link clicks that the page did not take over itself (those in the HTML preview's frames, whose
// listeners never run without scripts, and those of the PDF viewer) and every new-window request:
// the web view follows none of them; the page gets the event "tovra2://frame-link" with
// {url, button, ctrl} (button as the DOM numbers it: 0 left, 1 middle, -1 none) and decides.
#include "shell/gtk_shell.h"

namespace tovra::gtk {

// Connect before any other navigation policy handler of the view, so that these come here first.
void take_link_navigations(GtkDesktopShell& shell, ShellWindow& window);

}  // namespace tovra::gtk
