#include "commands/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include "base/utf8.h"
#include "commands/file_meta.h"
#include "commands/parallel_ranges.h"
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

// One entry as the folder's reading gave it.
struct FolderEntry {
  std::string os_name;
  unsigned char type = DT_UNKNOWN;  // the kind the file system told with the name, if it did
};

// Every entry but the dot-names, in the order the system gives them.
Result<std::vector<FolderEntry>> read_folder(DIR* dir, const std::string& path) {
  std::vector<FolderEntry> found;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir);
    if (!e) {
      if (errno != 0) return fail(path + ": " + os_error_text(errno));
      return found;
    }
    if (e->d_name[0] == '.') continue;
    found.push_back(FolderEntry{e->d_name, e->d_type});
  }
}

struct EntryMeta {
  FileMeta meta;
  int error = 0;  // errno of the query, 0 when it answered
};

// The link itself, not what it points at: a link to a folder is listed as a file.
EntryMeta meta_of(int dir_fd, const std::string& os_name) {
  struct stat st {};
  if (fstatat(dir_fd, os_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryMeta{{}, errno};
  return EntryMeta{file_meta_of(st), 0};
}

// A thread's start costs about what some tens of these queries cost; below two ranges of this
// many entries a folder is queried on the calling thread alone.
constexpr std::size_t kEntriesPerStatThread = 1000;

// Positions are sorted rather than the entries themselves, which would move their strings about
// at every step; the position breaks ties, as a stable sort keeps them.
std::vector<std::uint32_t> folders_first_by_key(const std::vector<bool>& is_dir, const std::vector<std::string>& keys) {
  std::vector<std::uint32_t> order(keys.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (is_dir[a] != is_dir[b]) return static_cast<bool>(is_dir[a]);
    if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;  // byte order of UTF-8
    return a < b;
  });
  return order;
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
  Result<std::vector<FolderEntry>> read = read_folder(dir.get(), path);
  if (!read) return fail(read.error());
  const std::vector<FolderEntry>& found = *read;
  const std::size_t count = found.size();

  // Asking for every entry's metadata, one system call after another, is most of the time a large
  // folder takes: those calls are spread over threads while this one names the entries and orders
  // them by the kinds the folder's reading told.
  std::vector<EntryMeta> metas(count);
  const int fd = dirfd(dir.get());
  const std::size_t ranges = ranges_here(count, kEntriesPerStatThread);
  ParallelRanges stat_calls(count, ranges, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) metas[i] = meta_of(fd, found[i].os_name);
  });

  std::vector<DirEntryInfo> entries(count);
  std::vector<std::string> keys(count);  // the lower-cased names the sort compares
  std::vector<bool> told_dir(count);
  bool all_told = true;
  for (std::size_t i = 0; i < count; ++i) {
    assign_valid_utf8(found[i].os_name, entries[i].name);
    entries[i].path = join_path(path, entries[i].name);
    keys[i] = unicode_lower(entries[i].name);
    told_dir[i] = found[i].type == DT_DIR;
    if (found[i].type == DT_UNKNOWN) all_told = false;
  }
  std::vector<std::uint32_t> order;
  if (all_told) order = folders_first_by_key(told_dir, keys);
  stat_calls.join();

  std::vector<bool> is_dir(count);
  for (std::size_t i = 0; i < count; ++i) {
    const EntryMeta& m = metas[i];
    if (m.error == ENOENT) {
      is_dir[i] = told_dir[i];  // removed since the folder was read: left out below
      continue;
    }
    // A failure names the folder too: the tree shows it for whichever folder was opened, and the
    // user must be able to tell which one could not be read.
    if (m.error != 0) return fail(path + ": " + os_error_text(m.error));
    is_dir[i] = m.meta.is_dir;
  }
  // The kinds the reading told are the entries' own unless one was replaced in between, or the
  // file system told none.
  if (!all_told || is_dir != told_dir) order = folders_first_by_key(is_dir, keys);

  std::vector<DirEntryInfo> out;
  out.reserve(count);
  for (const std::uint32_t i : order) {
    if (metas[i].error == ENOENT) continue;
    DirEntryInfo& info = out.emplace_back(std::move(entries[i]));
    info.is_dir = metas[i].meta.is_dir;
    info.size = metas[i].meta.size;
    info.modified = metas[i].meta.modified;
  }
  return out;
}

Result<std::vector<DirName>> list_dir_names(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) return fail(path + ": " + os_error_text(errno));
  Result<std::vector<FolderEntry>> read = read_folder(dir.get(), path);
  if (!read) return fail(read.error());
  const int fd = dirfd(dir.get());
  std::vector<DirName> names;
  std::vector<std::string> keys;
  std::vector<bool> is_dir;
  names.reserve(read->size());
  keys.reserve(read->size());
  for (const FolderEntry& found : *read) {
    bool folder = found.type == DT_DIR;
    if (found.type == DT_UNKNOWN) {
      const EntryMeta m = meta_of(fd, found.os_name);
      if (m.error == ENOENT) continue;  // removed since the folder was read
      if (m.error != 0) return fail(path + ": " + os_error_text(m.error));
      folder = m.meta.is_dir;
    }
    DirName& entry = names.emplace_back();
    assign_valid_utf8(found.os_name, entry.name);
    entry.is_dir = folder;
    keys.push_back(unicode_lower(entry.name));
    is_dir.push_back(folder);
  }
  std::vector<DirName> out;
  out.reserve(names.size());
  for (const std::uint32_t i : folders_first_by_key(is_dir, keys)) out.push_back(std::move(names[i]));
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
