#include "store/own_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/random_token.h"
#include "store/file_kind.h"
#include "store/os_error.h"
#include "store/owned_fd.h"
#include "store/stale_temps.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 16;
constexpr std::size_t kNameKept = 200;  // as the stale-temporary clean-up expects

int open_folder_at(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != ENOTDIR) return fd;
  // The system says "not a folder" of a link here; a link is refused as any other open refuses it.
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
  else errno = ENOTDIR;
  return -1;
}

// One component exactly: anything else would reach past the folder it is asked of.
bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string failure(const fs::path& path, int err) { return io_error_with_path(path.string(), err); }

// What holds the name: nothing, or its status; a link is refused as opening it would be.
Result<std::optional<struct stat>> entry_status(int folder, const std::string& name, const fs::path& path) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<struct stat>();
    return fail(failure(path, errno));
  }
  if (S_ISLNK(st.st_mode)) return fail(failure(path, ELOOP));
  return std::optional<struct stat>(st);
}

// The bytes of a write, in a hidden file beside the target, removed again unless it was placed.
class Temporary {
 public:
  Temporary(int folder, const std::string& target) : folder_(folder), target_(target) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }

  // Makes the temporary under a fresh name; 0 or the errno of the failure.
  int create() {
    const std::string stem = "." + target_.substr(0, kNameKept) + ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string token = random_token();
      if (token.size() < 16) return EIO;
      std::string candidate = stem + token.substr(0, 16) + ".tmp";
      fd_ = ::openat(folder_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        name_ = std::move(candidate);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  // Puts the bytes in and flushes them; 0 or the errno of the failure.
  int fill(std::string_view bytes, std::optional<mode_t> mode) {
    if (mode && ::fchmod(fd_, *mode & 07777) != 0) return errno;
    if (int err = write_bytes_fully(fd_, bytes)) return err;
    if (::fsync(fd_) != 0) return errno;
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

  // Moves the temporary over the target; 0 or the errno.
  int rename_over() {
    if (::renameat(folder_, name_.c_str(), folder_, target_.c_str()) != 0) return errno;
    name_.clear();
    return 0;
  }

  // Gives the target the temporary's content only when nothing holds it; 0 or the errno.
  int link_as_new() { return ::linkat(folder_, name_.c_str(), folder_, target_.c_str(), 0) == 0 ? 0 : errno; }

 private:
  int folder_;
  std::string target_;
  std::string name_;
  int fd_ = -1;
};

}  // namespace

Result<std::optional<OwnFolder>> OwnFolder::open(const fs::path& base, const std::vector<std::string>& names,
                                                 Make make) {
  if (make == Make::yes) {
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) return fail(failure(base, ec.value()));
  }
  int base_fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder the user may pass through but not list still holds the program's folders.
  if (base_fd < 0 && errno == EACCES) base_fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0) {
    if (errno == ENOENT && make == Make::no) return std::optional<OwnFolder>();
    return fail(failure(base, errno));
  }
  OwnFolder folder(base_fd, base);
  for (const auto& name : names) {
    const fs::path path = folder.path_ / name;
    if (!is_plain_name(name)) return fail(failure(path, EINVAL));
    int fd = open_folder_at(folder.fd_, name);
    if (fd < 0 && errno == ENOENT && make == Make::yes) {
      if (::mkdirat(folder.fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return fail(failure(path, errno));
      fd = open_folder_at(folder.fd_, name);
    }
    if (fd < 0) {
      if (errno == ENOENT && make == Make::no) return std::optional<OwnFolder>();
      return fail(failure(path, errno));
    }
    folder = OwnFolder(fd, path);
  }
  return std::optional<OwnFolder>(std::move(folder));
}

Result<OwnFolder> OwnFolder::make(const fs::path& base, const std::vector<std::string>& names) {
  Result<std::optional<OwnFolder>> opened = open(base, names, Make::yes);
  if (!opened) return fail(opened.error());
  return std::move(**opened);
}

OwnFolder::OwnFolder(OwnFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OwnFolder& OwnFolder::operator=(OwnFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OwnFolder::~OwnFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Status OwnFolder::replace_file(const std::string& name, std::string_view bytes, std::optional<mode_t> mode) const {
  Result<std::optional<struct stat>> held = replaceable(name);
  if (!held) return fail(held.error());
  const fs::path path = path_of(name);
  // First, so that the space that interrupted writes hold is free for this one.
  const std::string_view kept = std::string_view(name).substr(0, kNameKept);
  remove_stale_temporaries([kept](std::string_view target) { return target == kept; });
  if (!mode && *held) mode = (*held)->st_mode;
  Temporary temp(fd_, name);
  if (int err = temp.create()) return fail(failure(path, err));
  if (int err = temp.fill(bytes, mode)) return fail(failure(path, err));
  if (int err = temp.rename_over()) return fail(failure(path, err));
  ::fsync(fd_);  // the rename is done; this only makes it survive a power cut sooner
  return done();
}

Result<std::optional<struct stat>> OwnFolder::replaceable(const std::string& name) const {
  const fs::path path = path_of(name);
  if (!is_plain_name(name)) return fail(failure(path, EINVAL));
  Result<std::optional<struct stat>> held = entry_status(fd_, name, path);
  if (!held || !*held) return held;
  if (auto refusal = not_regular_file_detail(**held)) return fail(path.string() + ": " + *refusal);
  // Renaming over a file needs only the folder's permission; one made read-only stays refused.
  if (::faccessat(fd_, name.c_str(), W_OK, AT_EACCESS) != 0) return fail(failure(path, errno));
  return held;
}

Status OwnFolder::check_replaceable(const std::string& name) const {
  Result<std::optional<struct stat>> held = replaceable(name);
  if (!held) return fail(held.error());
  return done();
}

CreateOutcome OwnFolder::create_file(const std::string& name, std::string_view bytes, int* error) const {
  auto failed = [error](CreateOutcome outcome, int err) {
    if (error) *error = err;
    return outcome;
  };
  if (!is_plain_name(name)) return failed(CreateOutcome::CreateFailed, EINVAL);
  Temporary temp(fd_, name);
  if (int err = temp.create()) return failed(CreateOutcome::CreateFailed, err);
  if (int err = temp.fill(bytes, std::nullopt)) return failed(CreateOutcome::WriteFailed, err);
  // A link, unlike a rename, refuses a name that is taken, by a link too.
  if (int err = temp.link_as_new()) return failed(err == EEXIST ? CreateOutcome::Existed : CreateOutcome::CreateFailed, err);
  ::fsync(fd_);
  return CreateOutcome::Created;
}

Result<FileBytes> OwnFolder::read_file(const std::string& name, std::uint64_t max_bytes) const {
  if (!is_plain_name(name)) return fail(os_error_text(EINVAL));
  // Looked at before opening, so that opening has no effect on a device.
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(os_error_text(errno));
  if (S_ISLNK(st.st_mode)) return fail(os_error_text(ELOOP));
  if (auto refusal = not_regular_file_detail(st)) return fail(*refusal);
  OwnedFd file(::openat(fd_, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return fail(os_error_text(errno));
  return read_open_file(file.get(), max_bytes);
}

bool OwnFolder::has_regular_file(const std::string& name, struct stat* st) const {
  struct stat local {};
  struct stat* out = st ? st : &local;
  return is_plain_name(name) && ::fstatat(fd_, name.c_str(), out, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(out->st_mode);
}

std::vector<std::string> OwnFolder::names() const {
  std::vector<std::string> out;
  // A descriptor of its own: the listing moves the position, and closing the listing closes it.
  const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return out;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return out;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  ::closedir(dir);
  return out;
}

void OwnFolder::remove_file(const std::string& name) const {
  if (has_regular_file(name)) ::unlinkat(fd_, name.c_str(), 0);
}

Status OwnFolder::remove_tree(const std::string& name) const {
  const fs::path path = path_of(name);
  if (!is_plain_name(name)) return fail(failure(path, EINVAL));
  const int fd = open_folder_at(fd_, name);
  if (fd < 0) {
    if (errno == ENOENT) return done();
    return fail(failure(path, errno));
  }
  const OwnFolder inner(fd, path);
  for (const auto& entry : inner.names()) {
    struct stat st {};
    if (::fstatat(inner.fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return fail(failure(inner.path_of(entry), errno));
    }
    if (S_ISDIR(st.st_mode)) {
      Status gone = inner.remove_tree(entry);
      if (!gone) return gone;
    } else if (::unlinkat(inner.fd_, entry.c_str(), 0) != 0 && errno != ENOENT) {
      return fail(failure(inner.path_of(entry), errno));
    }
  }
  if (::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(failure(path, errno));
  return done();
}

void OwnFolder::remove_if_empty(const std::string& name) const {
  if (is_plain_name(name)) ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
}

void OwnFolder::remove_stale_temporaries(const std::function<bool(std::string_view target)>& ours) const {
  remove_stale_temporaries_at(fd_, ours);
}

}  // namespace tovra
