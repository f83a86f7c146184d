#include "commands/path_extension.h"

#include <string_view>

#include "app/utf8.h"

namespace tovra {
namespace {

constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";  // U+212A, lower case "k"

std::string lower_for_ascii_compare(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with(kKelvinSign)) {
      out.push_back('k');
      i += kKelvinSign.size();
      continue;
    }
    const char c = text[i++];
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

}  // namespace

std::string lower_extension(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return lower_for_ascii_compare(utf8_lossy(name.substr(dot + 1)));
}

}  // namespace tovra
