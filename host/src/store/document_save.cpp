#include "store/document_save.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "base/random_token.h"
#include "platform/known_folders.h"
#include "store/file_read.h"
#include "store/file_write.h"
#include "store/os_error.h"
#include "store/owned_fd.h"

namespace tovra {
namespace {

std::mutex g_backup_dir_mutex;
std::optional<std::filesystem::path> g_backup_dir_for_tests;

Result<std::filesystem::path> backup_dir() {
  {
    std::lock_guard<std::mutex> hold(g_backup_dir_mutex);
    if (g_backup_dir_for_tests) return *g_backup_dir_for_tests;
  }
  auto root = platform::cache_root();
  if (!root) return fail(root.error());
  return *root / "save-backups";
}

// An existing regular file with its links followed; nothing for a new file (or one that cannot be
// looked at, which the whole-file write then reports).
std::optional<std::string> existing_file(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  struct stat st {};
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::string(resolved);
}

// Whether the folder would refuse a temporary file beside the file or the rename over it, or the
// rename would split the file from its other names.
bool needs_in_place(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  if (st.st_nlink > 1) return true;
  const std::string folder = std::filesystem::path(file).parent_path().string();
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno == EACCES;
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return false;
  // In a sticky folder only the file's owner, the folder's owner or a privileged user may rename.
  const uid_t me = ::geteuid();
  return (dir.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && dir.st_uid != me;
}

// The whole content written over the file's own bytes, flushed; 0 or the errno.
int overwrite(const std::string& file, std::string_view bytes) {
  OwnedFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  if (int err = write_bytes_fully(fd.get(), bytes)) return err;
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) return errno;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.close();
}

// A copy only this user can read: it holds a document that may be private.
Result<std::string> write_backup(std::string_view bytes) {
  auto dir = backup_dir();
  if (!dir) return fail(dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail(os_error_text(ec.value()));
  const std::string name = (*dir / (random_token() + ".bak")).string();
  OwnedFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(os_error_text(errno));
  int err = write_bytes_fully(fd.get(), bytes);
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  if (!err) err = fd.close();
  if (err) {
    ::unlink(name.c_str());
    return fail(os_error_text(err));
  }
  return name;
}

Status save_in_place(const std::string& path, const std::string& file, std::string_view bytes) {
  // A file the user may not write stays refused, as a plain write would refuse it.
  if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) return fail(path + ": " + os_error_text(errno));
  Result<std::string> before = read_whole_file(file);
  if (!before) return fail(path + ": " + before.error());
  Result<std::string> backup = write_backup(*before);
  if (!backup) return fail(path + ": バックアップを作れないため保存しませんでした: " + backup.error());

  int err = overwrite(file, bytes);
  if (!err) {
    // What the system says it stored is what was meant to be stored.
    Result<std::string> after = read_whole_file(file);
    if (after && *after == bytes) {
      ::unlink(backup->c_str());
      return done();
    }
    err = EIO;
  }
  if (overwrite(file, *before) == 0) {
    ::unlink(backup->c_str());
    return fail(path + ": " + os_error_text(err));
  }
  return fail(path + ": " + os_error_text(err) + "; 元の内容を戻せませんでした。バックアップ: " + *backup);
}

}  // namespace

Status save_document_locked(const std::string& path, std::string_view bytes) {
  std::lock_guard<std::mutex> hold(FILE_WRITE_LOCK);
  return save_document(path, bytes);
}

Status save_document(const std::string& path, std::string_view bytes) {
  if (auto file = existing_file(path); file && needs_in_place(*file)) return save_in_place(path, *file, bytes);
  return write_file_atomic(path, bytes);
}

void set_save_backup_dir_for_tests(std::optional<std::filesystem::path> folder) {
  std::lock_guard<std::mutex> hold(g_backup_dir_mutex);
  g_backup_dir_for_tests = std::move(folder);
}

}  // namespace tovra
