#include "commands/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "commands/copy_names.h"
#include "commands/file_copy.h"
#include "commands/file_ops_messages.h"
#include "commands/listing.h"
#include "store/os_error.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNewMarkdown = "# 見出し\n";

// "x/y/.." or "x/." names the folder above or the same one by a name that is not its own: acting
// on it would copy a folder into itself or trash its parent. A trailing "/" or "" names no item.
bool names_no_item(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.empty() || name == "." || name == "..";
}

std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

std::string parent_of(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p.lexically_normal()) {
    if (!part.empty()) out.push_back(part.string());
  }
  return out;
}

bool lstat_of(const std::string& path, struct stat* st) { return ::lstat(path.c_str(), st) == 0; }

// Whether the folder holds an entry of exactly this name (not one that matches only when letter
// case is ignored, as a case-insensitive volume answers a lookup).
bool folder_lists(const std::string& folder, const std::string& name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return true;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (name == entry->d_name) return true;
  }
  return false;
}

// The existing `to` is the very entry `from` names (a change of letter case on a case-insensitive
// volume), not a second hard link to the same file nor another item.
bool same_entry(const std::string& from, const std::string& to, const struct stat& a, const struct stat& b) {
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
  struct stat pa {}, pb {};
  if (::stat(parent_of(from).c_str(), &pa) != 0 || ::stat(parent_of(to).c_str(), &pb) != 0) return false;
  if (pa.st_dev != pb.st_dev || pa.st_ino != pb.st_ino) return false;
  if (name_of(from) == name_of(to)) return true;
  return !folder_lists(parent_of(to), name_of(to));
}

int rename_no_replace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

Result<std::string> copy_into_one(const std::string& source, const std::string& dest) {
  if (names_no_item(source)) return fail(kBadPath + source);
  auto target = unique_copy_target(dest, name_of(source));
  if (!target) return target;
  auto copied = copy_item(source, *target);
  if (!copied) return fail(copied.error());
  return target;
}

// The move of one source that is not already in dest: a rename that never replaces, and across
// file systems a copy followed by deleting the source.
Result<std::string> move_one(const std::string& source, const std::string& dest) {
  auto target = unique_copy_target(dest, name_of(source));
  if (!target) return target;
  if (rename_no_replace(source, *target) == 0) return target;
  const int err = errno;
  if (err == EEXIST) return fail(kNameTaken + *target);
  if (err != EXDEV) return fail(source + " -> " + *target + ": " + os_error_text(err));
  auto copied = copy_item(source, *target);
  if (!copied) return fail(copied.error());
  struct stat st {};
  if (!lstat_of(*target, &st)) return fail(kMoveCopyMissing + source);
  auto removed = remove_item(source);
  if (!removed) return fail(kMoveDeleteFailed + source + ": " + removed.error());
  return target;
}

}  // namespace

bool path_same_or_inside(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  const bool resolved = !ea && !eb;
  const auto pa = components(resolved ? ca : fs::path(a));
  const auto pb = components(resolved ? cb : fs::path(b));
  if (pb.size() > pa.size()) return false;
  for (std::size_t i = 0; i < pb.size(); ++i) {
    if (pa[i] != pb[i]) return false;
  }
  return true;
}

Result<std::vector<std::string>> copy_into(const std::vector<std::string>& sources, const std::string& dest_dir,
                                           bool move_files) {
  struct stat dest {};
  if (::stat(dest_dir.c_str(), &dest) != 0 || !S_ISDIR(dest.st_mode)) return fail(kNoDestFolder + dest_dir);
  std::vector<std::string> results;
  for (const auto& source : sources) {
    if (names_no_item(source)) return fail(kBadPath + source);
    struct stat st {};
    if (!lstat_of(source, &st)) return fail(kSourceMissing + source);
    if (S_ISDIR(st.st_mode) && path_same_or_inside(dest_dir, source)) return fail(kIntoItself + source);
    if (!move_files) {
      auto target = copy_into_one(source, dest_dir);
      if (!target) return fail(target.error());
      results.push_back(*target);
      continue;
    }
    const std::string parent = parent_of(source);
    if (path_same_or_inside(parent, dest_dir) && path_same_or_inside(dest_dir, parent)) {
      results.push_back(source);
      continue;
    }
    auto target = move_one(source, dest_dir);
    if (!target) return fail(target.error());
    results.push_back(*target);
  }
  return results;
}

Result<std::string> duplicate_path(const std::string& path) {
  if (names_no_item(path)) return fail(kBadPath + path);
  struct stat st {};
  if (!lstat_of(path, &st)) return fail(kPathMissing + path);
  const NameParts parts = split_name(name_of(path));
  auto target = copy_variant_name(parent_of(path), parts.stem, parts.extension);
  if (!target) return target;
  auto copied = copy_item(path, *target);
  if (!copied) return fail(copied.error());
  return target;
}

Status trash_path(platform::Trash& trash, const std::string& path) {
  if (names_no_item(path)) return fail(kBadPath + path);
  struct stat st {};
  if (!lstat_of(path, &st)) return fail(kPathMissing + path);
  // The folder is resolved, the item's own name kept: a link goes to the trash, not its target.
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(kTrashFailed + os_error_text(ec.value()));
  fs::path folder = fs::canonical(absolute.parent_path(), ec);
  if (ec) folder = absolute.parent_path().lexically_normal();
  auto moved = trash.move_to_trash((folder / absolute.filename()).string());
  if (!moved) return fail(kTrashFailed + moved.error());
  return done();
}

Status create_folder(const std::string& path) {
  if (names_no_item(path)) return fail(kBadPath + path);
  if (::mkdir(path.c_str(), 0777) == 0) return done();
  if (errno == EEXIST) return fail(kNameTaken + path);
  return fail(path + ": " + os_error_text(errno));
}

Status create_markdown(const std::string& path) {
  if (names_no_item(path)) return fail(kBadPath + path);
  // Exclusive and never through a link: an existing name, a dangling link included, is a clash.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return fail(kNameTaken + path);
    return fail(path + ": " + os_error_text(errno));
  }
  std::size_t written = 0;
  int err = 0;
  while (written < kNewMarkdown.size()) {
    const ssize_t n = ::write(fd, kNewMarkdown.data() + written, kNewMarkdown.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return done();
  ::unlink(path.c_str());
  return fail(path + ": " + os_error_text(err));
}

Status rename_path(const std::string& from, const std::string& to) {
  if (names_no_item(from)) return fail(kBadPath + from);
  if (names_no_item(to)) return fail(kBadPath + to);
  struct stat a {};
  if (!lstat_of(from, &a)) return fail(kSourceMissing + from);
  struct stat b {};
  int rc = 0;
  if (lstat_of(to, &b)) {
    if (!same_entry(from, to, a, b)) return fail(kNameTaken + to);
    rc = ::rename(from.c_str(), to.c_str());
  } else {
    rc = rename_no_replace(from, to);
  }
  if (rc == 0) return done();
  if (errno == EEXIST) return fail(kNameTaken + to);
  return fail(from + " -> " + to + ": " + os_error_text(errno));
}

}  // namespace tovra
