#include "commands/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/file_ops_messages.h"
#include "commands/listing.h"
#include "store/os_error.h"
#include "store/owned_fd.h"

namespace tovra {
namespace {

// Why one step stopped: a system error number, or a special file that is never opened; `at` is
// the entry inside a folder being copied where it stopped (empty: the item itself).
struct Stop {
  int err = 0;
  bool special = false;
  std::string at;
  bool failed() const { return err != 0 || special; }
};

const Stop kOk{};
Stop sys_error() { return Stop{errno == 0 ? EIO : errno, false, {}}; }

Stop copy_bytes_plain(int in, int out) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return sys_error();
    }
    if (got == 0) return kOk;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return sys_error();
      }
      done += put;
    }
  }
}

// The kernel copies within one file system (and shares extents where it can); across file systems
// or where it declines, the bytes go through a buffer.
Stop copy_bytes(int in, int out) {
  bool first = true;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) {
      first = false;
      continue;
    }
    if (n == 0) return kOk;
    if (errno == EINTR) continue;
    if (first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
      return copy_bytes_plain(in, out);
    }
    return sys_error();
  }
}

Stop copy_file(const std::string& source, const std::string& target, const struct stat& seen) {
  // O_NOFOLLOW and the identity check: the file copied is the one that was looked at.
  OwnedFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return sys_error();
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return sys_error();
  if (!S_ISREG(st.st_mode) || st.st_ino != seen.st_ino || st.st_dev != seen.st_dev) return Stop{0, true, {}};
  OwnedFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return sys_error();
  Stop stop = copy_bytes(in.get(), out.get());
  if (!stop.failed()) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0) stop = sys_error();
  }
  if (!stop.failed() && out.close() != 0) stop = sys_error();
  // The half-written file is ours (created exclusively), never the user's.
  if (stop.failed()) ::unlink(target.c_str());
  return stop;
}

Stop copy_link(const std::string& source, const std::string& target, const struct stat& seen) {
  std::string text(static_cast<std::size_t>(seen.st_size > 0 ? seen.st_size : 255) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
    if (n < 0) return sys_error();
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      break;
    }
    text.resize(text.size() * 2);
  }
  if (::symlink(text.c_str(), target.c_str()) != 0) return sys_error();
  const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
  // Some file systems keep no times of their own for links; the link itself is what matters.
  (void)::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return kOk;
}

Stop copy_any(const std::string& source, const std::string& target);

// Fills the new folder target; the source's bits and time are set once everything is in, so it
// stays writable for the owner while it fills.
Stop fill_folder(const std::string& source, const std::string& target, const struct stat& seen) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return sys_error();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    const Stop stop = sys_error();
    ::close(fd);
    return stop;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return sys_error();
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string entry_source = join_path(source, name);
    Stop stop = copy_any(entry_source, join_path(target, name));
    if (stop.failed()) {
      if (stop.at.empty()) stop.at = entry_source;
      return stop;
    }
  }
  const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
  if (::chmod(target.c_str(), seen.st_mode & 07777) != 0) return sys_error();
  if (::utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) return sys_error();
  return kOk;
}

Stop copy_folder(const std::string& source, const std::string& target, const struct stat& seen) {
  if (::mkdir(target.c_str(), 0700) != 0) return sys_error();
  return fill_folder(source, target, seen);
}

Stop copy_any(const std::string& source, const std::string& target) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return sys_error();
  if (S_ISDIR(st.st_mode)) return copy_folder(source, target, st);
  if (S_ISLNK(st.st_mode)) return copy_link(source, target, st);
  if (S_ISREG(st.st_mode)) return copy_file(source, target, st);
  return Stop{0, true, {}};
}

Status to_status(const Stop& stop, const std::string& source, const std::string& target, bool top_taken) {
  if (!stop.failed()) return done();
  if (top_taken) return fail(kNameTaken + target);
  const std::string& at = stop.at.empty() ? source : stop.at;
  return fail(at + ": " + (stop.special ? kSpecialFile : os_error_text(stop.err)));
}

}  // namespace

Status copy_item(const std::string& source, const std::string& target) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return fail(source + ": " + os_error_text(errno));
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) return fail(source + ": " + kSpecialFile);
  if (S_ISDIR(st.st_mode)) return copy_dir_recursive(source, target);
  const Stop stop = S_ISLNK(st.st_mode) ? copy_link(source, target, st) : copy_file(source, target, st);
  // An exclusive creation of the one new name is the only step that can meet an existing item.
  return to_status(stop, source, target, stop.err == EEXIST);
}

Status copy_dir_recursive(const std::string& source, const std::string& target) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return fail(source + ": " + os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return fail(source + ": " + os_error_text(ENOTDIR));
  if (::mkdir(target.c_str(), 0700) != 0) {
    if (errno == EEXIST) return fail(kNameTaken + target);
    return fail(source + ": " + os_error_text(errno));
  }
  const Stop stop = fill_folder(source, target, st);
  const Status status = to_status(stop, source, target, false);
  // What was copied stays (nothing is rolled back); the user is told where it is.
  if (!status) return fail(status.error() + kPartialCopyLeft + target);
  return status;
}

Status remove_item(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return done();
}

}  // namespace tovra
