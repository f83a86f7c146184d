#include "store/file_read.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "store/file_kind.h"
#include "store/os_error.h"

namespace tovra {
namespace {

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads until the buffer is full, the file ends or an error; the count read, or -1 with errno.
ssize_t read_into(int fd, char* data, std::size_t want) {
  std::size_t filled = 0;
  while (filled < want) {
    const ssize_t n = ::read(fd, data + filled, want - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(filled);
}

// A file larger than the computer's memory can never be held, and asking for that much could
// let the system promise memory it then cannot give: such a read is refused before any buffer is
// made. A size that fits but cannot be had right now fails the same way, as the system's own
// out-of-memory error, never as an exception.
std::uint64_t memory_size() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

Status make_room(std::string& bytes, std::uint64_t size) {
  if (size > memory_size() || size > bytes.max_size()) return fail(os_error_text(ENOMEM));
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return fail(os_error_text(ENOMEM));
  } catch (const std::length_error&) {
    return fail(os_error_text(ENOMEM));
  }
  return done();
}

}  // namespace

Result<FileBytes> read_file_prefix(const std::string& path, std::uint64_t max_bytes) {
  // Checked before opening, so that opening has no effect on a device, and again on the open
  // file, in case the path was replaced in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (auto refusal = not_regular_file_detail(st)) return fail(*refusal);
  OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd() < 0) return fail(os_error_text(errno));
  return read_open_file(file.fd(), max_bytes);
}

Result<FileBytes> read_open_file(int fd, std::uint64_t max_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (auto refusal = not_regular_file_detail(st)) return fail(*refusal);

  FileBytes out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t expected = std::min(max_bytes, out.size);
  if (Status room = make_room(out.bytes, expected); !room) return fail(room.error());
  ssize_t n = read_into(fd, out.bytes.data(), out.bytes.size());
  if (n < 0) return fail(os_error_text(errno));
  std::uint64_t filled = static_cast<std::uint64_t>(n);

  // A file that grew since its size was read: go on in small steps, never past the limit.
  char extra[4096];
  while (filled == out.bytes.size() && filled < max_bytes) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof extra, max_bytes - filled));
    n = read_into(fd, extra, want);
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    if (Status room = make_room(out.bytes, filled + static_cast<std::uint64_t>(n)); !room) return fail(room.error());
    std::copy(extra, extra + n, out.bytes.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += static_cast<std::uint64_t>(n);
  }
  out.bytes.resize(static_cast<std::size_t>(filled));
  return out;
}

Result<std::string> read_whole_file(const std::string& path) {
  Result<FileBytes> r = read_file_prefix(path);
  if (!r) return fail(r.error());
  return std::move(r->bytes);
}

}  // namespace tovra
