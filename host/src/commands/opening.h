#pragma once
// Handing files, folders and links to other programs: the file manager, the default application of
// a file, the default browser or mail program. Every check happens before anything is started, and
// a path named by a document or a drop never reaches a program that would run it.
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/opening.h"

namespace tovra {

// U+0000 to U+001F and U+007F to U+009F; invalid UTF-8 bytes are not counted as such.
bool has_control_chars(std::string_view text);

std::string url_format_error();

// Only web and mail addresses; the address goes to its handler exactly as received.
Status open_url_in_shell(platform::Opening& os, std::string_view url);

// reveal: a file is shown selected in its folder (a folder opens itself); otherwise the path opens
// with its default application, which programs, scripts and desktop entries never get.
Status launch_explorer(platform::Opening& os, const std::string& path, bool reveal);

inline Status open_in_explorer(platform::Opening& os, const std::string& path) {
  return launch_explorer(os, path, true);
}
inline Status open_external(platform::Opening& os, const std::string& path) {
  return launch_explorer(os, path, false);
}
inline Status open_url(platform::Opening& os, std::string_view url) { return open_url_in_shell(os, url); }

}  // namespace tovra
