#pragma once

namespace tovra {
// Every window shows the program's icon, also when it runs from the build folder, where no icon
// theme knows it: the icon is embedded with the page's files.
void set_default_window_icon();
}  // namespace tovra
