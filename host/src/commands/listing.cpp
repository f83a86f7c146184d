#include "commands/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include "app/utf8.h"
#include "commands/file_meta.h"
#include "commands/tree_walk.h"
#include "commands/unicode_case.h"
#include "store/os_error.h"

namespace tovra {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Walks root and lists what make_entry makes of each entry, until max entries are listed; reaching
// max counts as truncated even when nothing was left.
template <typename Entry, typename MakeEntry>
TreeListing<Entry> list_tree(const std::string& root, std::size_t max, MakeEntry&& make_entry) {
  TreeListing<Entry> listing;
  if (max == 0) {
    listing.truncated = true;
    return listing;
  }
  walk_tree(root, [&](const WalkEntry& e) {
    std::optional<Entry> entry = make_entry(e);
    if (!entry) return WalkStep::Continue;
    listing.files.push_back(std::move(*entry));
    if (listing.files.size() < max) return WalkStep::Continue;
    listing.truncated = true;
    return WalkStep::Stop;
  });
  return listing;
}

}  // namespace

bool is_skipped_dir(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kSkipped{"node_modules", "target", "__pycache__",
                                                            "dist",         "build",  ".git"};
  if (!name.empty() && name.front() == '.') return true;
  return std::any_of(kSkipped.begin(), kSkipped.end(),
                     [&](std::string_view skipped) { return ascii_iequals(name, skipped); });
}

std::string join_path(std::string_view base, std::string_view name) {
  std::string joined;
  joined.reserve(base.size() + 1 + name.size());
  joined.append(base);
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

Result<std::vector<DirEntryInfo>> list_dir(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) return fail(path + ": " + os_error_text(errno));

  std::vector<DirEntryInfo> entries;
  std::vector<std::string> keys;  // the lower-cased names the sort compares
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir.get());
    // A failure part-way names the folder too: the tree shows it for whichever folder was opened,
    // and the user must be able to tell which one could not be read.
    if (!e) {
      if (errno != 0) return fail(path + ": " + os_error_text(errno));
      break;
    }
    if (e->d_name[0] == '.') continue;
    // The link itself, not what it points at: a link to a folder is listed as a file.
    struct stat st {};
    if (fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since the folder was read
      return fail(path + ": " + os_error_text(errno));
    }
    const FileMeta meta = file_meta_of(st);
    DirEntryInfo& info = entries.emplace_back();
    assign_valid_utf8(e->d_name, info.name);
    info.path = join_path(path, info.name);
    info.is_dir = meta.is_dir;
    info.size = meta.size;
    info.modified = meta.modified;
    keys.push_back(unicode_lower(info.name));
  }

  // Positions are sorted rather than the entries themselves, which would move their strings about
  // at every step; the position breaks ties, as a stable sort keeps them.
  std::vector<std::uint32_t> order(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
    if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;  // byte order of UTF-8
    return a < b;
  });
  std::vector<DirEntryInfo> out;
  out.reserve(entries.size());
  for (const std::uint32_t i : order) out.push_back(std::move(entries[i]));
  return out;
}

Result<TreeListing<ListedEntry>> list_files_recursive(const std::string& root, std::size_t max) {
  return list_tree<ListedEntry>(root, max, [](const WalkEntry& e) -> std::optional<ListedEntry> {
    return ListedEntry{e.path(), e.rel(), e.is_dir};
  });
}

std::string walk_path_base(const std::string& root) { return join_path(utf8_lossy(root), ""); }

Result<TreeListing<ScannedFile>> scan_files_meta(const std::string& root, std::size_t max) {
  return list_tree<ScannedFile>(root, max, [](const WalkEntry& e) -> std::optional<ScannedFile> {
    if (e.is_dir) return std::nullopt;
    struct stat st {};
    if (fstatat(e.dir_fd, e.os_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;  // gone meanwhile
    const FileMeta meta = file_meta_of(st);
    return ScannedFile{e.path(), e.rel(), std::string(e.name), meta.modified, meta.size};
  });
}

}  // namespace tovra
