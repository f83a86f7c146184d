#pragma once
// How the web processes paint. Where no GPU can be reached (no render node: a virtual machine, a
// remote desktop, a display server without one), GL is Mesa's software rasterizer, and the engine's
// threaded GL painting on it now and then crashes the web process (seen: a segfault in
// swrast_dri.so on one of the engine's GPU painting threads while a long page scrolled). There the
// engine paints on the CPU instead, which the software GL did too, only through one more layer.
#include <filesystem>

namespace tovra::gtk {

// Whether GL can only be the software one: no render node in `dri`, or LIBGL_ALWAYS_SOFTWARE set
// (to anything but "0" or nothing).
bool gl_is_software_only(const std::filesystem::path& dri, const char* always_software);
// Before the first web view: CPU painting where GL is software only, unless the user chose already.
void choose_web_painting();

}  // namespace tovra::gtk
