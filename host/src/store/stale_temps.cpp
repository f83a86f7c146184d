#include "store/stale_temps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>

namespace tovra {
namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kHexDigits = 16;
// The writer keeps at most this much of the target's name, so long names stay within the limit.
constexpr std::size_t kNameKept = 200;
constexpr std::time_t kStaleSeconds = 60;

bool is_lower_hex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_stale_and_ours(int folder_fd, const char* entry, std::time_t now) {
  struct stat st {};
  if (::fstatat(folder_fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_mtime + kStaleSeconds < now;
}

void remove_listed(DIR* dir, const std::function<bool(std::string_view entry)>& matches) {
  if (!dir) return;  // the save itself has already reported what is wrong with the folder
  const int folder_fd = ::dirfd(dir);
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (!matches(entry->d_name)) continue;
    // A clean-up that fails leaves the file for the next save; it never fails a save.
    if (is_stale_and_ours(folder_fd, entry->d_name, now)) ::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

void remove_matching(const std::string& folder, std::string_view of_name) {
  remove_listed(::opendir(folder.c_str()), [of_name](std::string_view entry) { return is_own_temporary_name(entry, of_name); });
}

}  // namespace

std::optional<std::string_view> temporary_target(std::string_view entry) {
  const std::size_t tail = 1 + kHexDigits + kSuffix.size();  // "." HEX ".tmp"
  if (entry.size() < 1 + tail + 1 || entry.front() != '.' || !entry.ends_with(kSuffix)) return std::nullopt;
  const std::string_view name = entry.substr(1, entry.size() - 1 - tail);
  const std::string_view marks = entry.substr(entry.size() - tail);
  if (marks.front() != '.' || !is_lower_hex(marks.substr(1, kHexDigits)) || name.size() > kNameKept) {
    return std::nullopt;
  }
  return name;
}

bool is_own_temporary_name(std::string_view entry, std::string_view of_name) {
  const auto name = temporary_target(entry);
  if (!name) return false;
  return of_name.empty() || *name == of_name.substr(0, kNameKept);
}

void remove_stale_temporaries_of(const std::string& folder, const std::string& name) {
  if (!name.empty()) remove_matching(folder, name);
}

void remove_stale_temporaries_in(const std::string& folder) { remove_matching(folder, {}); }

void remove_stale_temporaries_at(int folder_fd, const std::function<bool(std::string_view target)>& ours) {
  // A descriptor of its own: the listing moves the position, and closing the listing closes it.
  const int own = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return;
  }
  ::rewinddir(dir);
  remove_listed(dir, [&ours](std::string_view entry) {
    const auto target = temporary_target(entry);
    return target && ours(*target);
  });
}

}  // namespace tovra
