/*
 * The search goes through a PATH value in order and stops at the first acceptable folder that
 * holds a runnable tool. An unset PATH finds nothing; there is no default list to fall back on.
 */
#include "assistant/claude_locator.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

// U+00D7 U+FF3F: a folder so marked is set aside and never searched.
constexpr std::string_view kSetAsideMark = "\xC3\x97\xEF\xBC\xBF";

// stat follows links, so a link to an executable file counts. The regular file test matters
// because a folder can pass the X_OK check as well.
bool executable_file(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> split_path_list(std::string_view value) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const auto colon = value.find(':', start);
    // Empty entries are kept, for path_entry_ok to refuse: ":/bin:" gives "", "/bin" and "".
    entries.emplace_back(value.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return entries;
}

bool path_entry_ok(std::string_view entry) {
  if (entry.empty() || entry.front() != '/') return false;
  std::size_t start = 0;
  while (start < entry.size()) {
    auto slash = entry.find('/', start);
    if (slash == std::string_view::npos) slash = entry.size();
    if (entry.substr(start, slash - start).starts_with(kSetAsideMark)) return false;
    start = slash + 1;
  }
  return true;
}

std::optional<std::string> find_claude(const std::optional<std::string>& path_value) {
  if (!path_value) return std::nullopt;
  for (const auto& entry : split_path_list(*path_value)) {
    if (!path_entry_ok(entry)) continue;
    std::string candidate = entry;
    // Keeps the entry "/" from giving "//claude".
    if (!candidate.ends_with('/')) candidate += '/';
    candidate += kToolName;
    if (executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> find_claude_on_path() {
  const char* value = std::getenv("PATH");
  return find_claude(value ? std::optional<std::string>(value) : std::nullopt);
}

}  // namespace tovra
