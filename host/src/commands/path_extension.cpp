/*
 * Looks at the name through views into the path, so nothing is copied before the extension itself
 * is lowered.
 */
#include "commands/path_extension.h"

#include <string_view>

#include "base/utf8.h"
#include "commands/unicode_case.h"

namespace tovra {

std::string lower_extension(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(slash + 1);
  const auto dot = name.rfind('.');
  // The name ".profile" ends here, while "a." goes on and gives an empty extension too.
  if (dot == std::string_view::npos || dot == 0) return "";
  const std::string_view ext = name.substr(dot + 1);
  std::string out;
  // Nearly every extension is ASCII, and listings ask for one per file.
  if (is_ascii(ext)) ascii_lower_into(ext, out);
  else unicode_lower_into(utf8_lossy(ext), out);
  return out;
}

}  // namespace tovra
