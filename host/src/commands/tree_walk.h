#pragma once
// The depth-first walk that the recursive listings and the full-text search share. Each folder is
// read completely before any of its sub-folders; the sub-folder met last is entered first. Names
// beginning with "." are never reported; folders named by is_skipped_dir are reported but not
// entered; folders and entries that cannot be read are passed over silently.
#include <dirent.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "commands/listing.h"
#include "commands/unicode_case.h"

namespace tovra {

// One folder on the walk's stack: the bytes the system opens it by and the texts answers show.
struct WalkFolder {
  std::string os_path;
  std::string path;  // UTF-8
  std::string rel;   // UTF-8, relative to the root; empty for the root itself
};

struct WalkEntry {
  const WalkFolder& folder;
  int dir_fd;            // the folder, open, for *at calls by os_name
  const char* os_name;   // the name's bytes
  std::string_view name;  // UTF-8
  bool is_dir;           // a real folder; a symbolic link counts as a file
  unsigned char d_type;  // DT_REG, DT_LNK, DT_FIFO ... as the folder reported it; DT_UNKNOWN when it did not

  std::string path() const { return join_path(folder.path, name); }
  std::string rel() const { return folder.rel.empty() ? std::string(name) : join_path(folder.rel, name); }
};

enum class WalkStep { Continue, Stop };

namespace walk_detail {

class FolderReader {
 public:
  explicit FolderReader(const std::string& os_path) : dir_(opendir(os_path.c_str())) {}
  ~FolderReader() {
    if (dir_) closedir(dir_);
  }
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;
  bool is_open() const { return dir_ != nullptr; }
  int fd() const { return dirfd(dir_); }
  // The next entry; nullptr at the end and on a read error (the rest of the folder is given up).
  const dirent* next() { return readdir(dir_); }

 private:
  DIR* dir_;
};

// The folder test: d_type answers without a system call on the common file systems; the rest
// need one. Nothing when the entry cannot be inspected.
std::optional<bool> is_real_folder(int dir_fd, const dirent& entry);

}  // namespace walk_detail

// on_entry(const WalkEntry&) -> WalkStep is called for every entry in walk order.
template <typename OnEntry>
void walk_tree(const std::string& root, OnEntry&& on_entry) {
  std::vector<WalkFolder> stack;
  stack.push_back(WalkFolder{root, utf8_lossy(root), {}});
  std::string name;
  while (!stack.empty()) {
    const WalkFolder folder = std::move(stack.back());
    stack.pop_back();
    walk_detail::FolderReader reader(folder.os_path);
    if (!reader.is_open()) continue;
    while (const dirent* e = reader.next()) {
      if (e->d_name[0] == '.') continue;
      const std::optional<bool> is_dir = walk_detail::is_real_folder(reader.fd(), *e);
      if (!is_dir) continue;
      assign_valid_utf8(e->d_name, name);
      const WalkEntry entry{folder, reader.fd(), e->d_name, name, *is_dir, e->d_type};
      if (on_entry(entry) == WalkStep::Stop) return;
      if (entry.is_dir && !is_skipped_dir(name)) {
        stack.push_back(WalkFolder{join_path(folder.os_path, e->d_name), entry.path(), entry.rel()});
      }
    }
  }
}

}  // namespace tovra
