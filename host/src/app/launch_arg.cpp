#include "app/launch_arg.h"

#include <filesystem>
#include <string_view>
#include <sys/stat.h>

#include "base/text_util.h"
#include "base/utf8.h"

namespace tovra {
namespace {

constexpr std::string_view kScheme = "tovra2:";
constexpr std::string_view kFileScheme = "file:";

bool starts_with_scheme(std::string_view arg, std::string_view scheme) {
  if (arg.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = arg[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

// A file or a folder, links followed.
bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes the escapes stand for, not yet read as UTF-8: a file name need not be valid UTF-8.
std::string percent_decode_bytes(std::string_view text, bool plus_is_blank) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      bytes.push_back(' ');
    } else {
      bytes.push_back(c);
    }
  }
  return bytes;
}

// "." and ".." resolved and separators collapsed, by the text alone. Resolving ".." leaves a
// trailing separator ("/a/b/.." gives "/a/"); only a text that ended in one keeps it, as the joined
// empty path ("base/") does.
std::string normalise(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  if (normal.size() > 1 && normal.ends_with('/') && !path.ends_with('/')) normal.pop_back();
  return normal;
}

// The launch file separates path and anchor with "\n#", so a path holding a line feed could be
// split in the wrong place: such a path resolves to nothing.
std::optional<std::string> launch_file_of(const std::string& path, const std::string& anchor) {
  if (path.find('\n') != std::string::npos) return std::nullopt;
  return join_path_anchor(path, anchor);
}

std::optional<std::string> resolve_link(const std::string& arg, const std::string& base) {
  const auto question = arg.find('?');
  std::string_view query = question == std::string::npos ? std::string_view() : std::string_view(arg).substr(question + 1);
  query = query.substr(0, query.find('#'));

  std::optional<std::string> path;
  std::string anchor;
  while (true) {
    const auto amp = query.find('&');
    const std::string_view member = query.substr(0, amp);
    const auto eq = member.find('=');
    const std::string_view key = member.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : member.substr(eq + 1);
    if (key == "path") path = percent_decode_plus(std::string(value));
    else if (key == "anchor") anchor = percent_decode_plus(std::string(value));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }

  if (!path) return std::nullopt;
  const std::string absolute = absolute_from_base(base, *path);
  if (!exists(absolute)) return std::nullopt;
  return launch_file_of(absolute, anchor);
}

// A file URL as desktops hand it over for "%u": "file:///p", "file://localhost/p" or "file:/p".
// The path is read before the fragment (a "#" in a name comes escaped) and decoded without turning
// "+" into a blank; another host names no local file.
std::optional<std::string> resolve_file_url(std::string_view url) {
  url.remove_prefix(kFileScheme.size());
  std::string_view fragment;
  if (const auto hash = url.find('#'); hash != std::string_view::npos) {
    fragment = url.substr(hash + 1);
    url = url.substr(0, hash);
  }
  if (url.starts_with("//")) {
    url.remove_prefix(2);
    const auto slash = url.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = url.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    url.remove_prefix(slash);
  }
  if (!url.starts_with('/')) return std::nullopt;
  const std::string path = normalise(percent_decode_bytes(url, false));
  if (!exists(path)) return std::nullopt;
  return launch_file_of(path, utf8_lossy(percent_decode_bytes(fragment, false)));
}

std::optional<std::string> resolve_path_form(const std::string& arg, const std::string& base) {
  const std::string whole = absolute_from_base(base, arg);
  if (exists(whole)) return launch_file_of(whole, "");

  const auto hash = arg.rfind('#');
  if (hash == std::string::npos) return std::nullopt;
  const std::string before = absolute_from_base(base, arg.substr(0, hash));
  if (!exists(before)) return std::nullopt;
  return launch_file_of(before, arg.substr(hash + 1));
}

}  // namespace

std::optional<std::string> resolve_launch_arg(const std::string& arg, const std::string& base) {
  if (starts_with_scheme(arg, kScheme)) return resolve_link(arg, base);
  if (starts_with_scheme(arg, kFileScheme)) {
    if (auto file = resolve_file_url(arg)) return file;
  }
  return resolve_path_form(arg, base);
}

std::string absolute_from_base(const std::string& base, const std::string& path) {
  // Without a base a relative path stays relative, and the existence test reads it against the
  // process's own working folder, as the system would.
  if (path.starts_with('/') || base.empty()) return normalise(path);
  return normalise(base.ends_with('/') ? base + path : base + "/" + path);
}

std::string join_path_anchor(const std::string& path, const std::string& anchor) {
  const std::string text_path = utf8_lossy(path);
  const std::string text_anchor = utf8_lossy(anchor);
  const std::string_view trimmed = trim_unicode_space(text_anchor);
  if (trimmed.empty()) return text_path;
  return text_path + "\n#" + std::string(trimmed);
}

std::string percent_decode_plus(const std::string& text) { return utf8_lossy(percent_decode_bytes(text, true)); }

}  // namespace tovra
