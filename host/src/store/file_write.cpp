#include "store/file_write.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "store/file_kind.h"
#include "store/os_error.h"
#include "store/stale_temps.h"

namespace tovra {

std::mutex FILE_WRITE_LOCK;

namespace {

std::atomic<FileWriteFn> g_write_fn{nullptr};

constexpr int kMaxLinkHops = 40;  // the system's own limit for a path
constexpr int kNameAttempts = 16;

struct Target {
  std::string path;                // the file the bytes end up in, links followed
  std::optional<struct stat> info;  // nothing when it does not exist yet
};

// Follows links one at a time, so that a link to a file that does not exist yet still names the
// file to create.
Result<Target> final_target(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return Target{path, std::nullopt};
      return fail(os_error_text(errno));
    }
    if (!S_ISLNK(st.st_mode)) return Target{path, st};
    std::error_code ec;
    std::filesystem::path link_target = std::filesystem::read_symlink(path, ec);
    if (ec) return fail(os_error_text(ec.value()));
    if (link_target.is_relative()) link_target = std::filesystem::path(path).parent_path() / link_target;
    path = link_target.string();
  }
  return fail(os_error_text(ELOOP));
}

std::string random_hex() {
  std::random_device rd;
  const unsigned long long v = (static_cast<unsigned long long>(rd()) << 32) | rd();
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", v);
  return buf;
}

// The temporary file beside the target; removed again unless it was renamed into place.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
  }

  // 0 or the errno of the failure.
  int create(const std::string& folder, const std::string& name) {
    // Hidden, and short enough to stay within the name limit whatever the target's name is.
    const std::string stem = folder + "/." + name.substr(0, 200) + ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string candidate = stem + random_hex() + ".tmp";
      fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        path_ = std::move(candidate);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  int close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

  void commit() { committed_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

int write_all(int fd, std::string_view bytes) {
  const FileWriteFn custom = g_write_fn.load();
  const FileWriteFn write_fn = custom ? custom : &::write;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write_fn(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The new file takes over the old one's mode and, where the system allows it, its owner.
int copy_mode(int fd, const struct stat& old) {
  // Only a privileged writer may give a file away; anyone else owns the new file, as it owns every
  // file it creates, so a refusal here is no failure.
  [[maybe_unused]] const bool owner_kept = fchown(fd, old.st_uid, old.st_gid) == 0;
  return fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is done; this only makes it survive a power cut sooner
  ::close(fd);
}

}  // namespace

Status replace_file_contents(const std::string& path, std::string_view bytes) {
  Result<Target> target = final_target(path);
  if (!target) return fail(target.error());
  if (target->info) {
    if (auto refusal = not_regular_file_detail(*target->info)) return fail(*refusal);
    // Renaming over a file needs only the folder's permission; a file the writer may not write
    // (made read-only on purpose) must stay refused as a plain write would refuse it.
    if (::faccessat(AT_FDCWD, target->path.c_str(), W_OK, AT_EACCESS) != 0) return fail(os_error_text(errno));
  }

  const std::string& final_path = target->path;
  const auto slash = final_path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : final_path.substr(0, slash));
  const std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  if (name.empty()) return fail(os_error_text(final_path.empty() ? ENOENT : EISDIR));

  // First, so that the space that interrupted saves hold is free for this one.
  remove_stale_temporaries_of(folder, name);
  TempFile temp;
  if (int err = temp.create(folder, name)) return fail(os_error_text(err));
  if (target->info) {
    if (int err = copy_mode(temp.fd(), *target->info)) return fail(os_error_text(err));
  }
  if (int err = write_all(temp.fd(), bytes)) return fail(os_error_text(err));
  if (::fsync(temp.fd()) != 0) return fail(os_error_text(errno));
  if (int err = temp.close()) return fail(os_error_text(err));
  if (::rename(temp.path().c_str(), final_path.c_str()) != 0) return fail(os_error_text(errno));
  temp.commit();
  sync_folder(folder);
  return done();
}

Status write_file_atomic(const std::string& path, std::string_view bytes) {
  Status s = replace_file_contents(path, bytes);
  if (!s) return fail(path + ": " + s.error());
  return s;
}

Status write_file_locked(const std::string& path, std::string_view bytes) {
  std::lock_guard<std::mutex> hold(FILE_WRITE_LOCK);
  return write_file_atomic(path, bytes);
}

int write_bytes_fully(int fd, std::string_view bytes) { return write_all(fd, bytes); }

void set_file_write_fn_for_tests(FileWriteFn fn) { g_write_fn.store(fn); }

}  // namespace tovra
