/*
 * Looks for a GPU render node and, where there is none, sets the environment variable that turns
 * on WebKit's CPU painting.
 */
#include "shell/webkit_painting.h"

#include <glib.h>

#include <string_view>
#include <system_error>

namespace tovra::gtk {

bool gl_is_software_only(const std::filesystem::path& dri, const char* always_software) {
  if (always_software && *always_software && std::string_view(always_software) != "0") return true;
  std::error_code error;
  // A folder that is missing or unreadable sets `error`, which ends the loop and counts as no
  // render node.
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

void choose_web_painting() {
  constexpr char kCpuPainting[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (g_getenv(kCpuPainting)) return;
  if (gl_is_software_only("/dev/dri", g_getenv("LIBGL_ALWAYS_SOFTWARE"))) g_setenv(kCpuPainting, "1", FALSE);
}

}  // namespace tovra::gtk
