#include "commands/feedback.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "store/config_store.h"
#include "store/os_error.h"

namespace tovra {
namespace {

std::int64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : seconds;
}

// Every write since the append began is taken back when the append cannot finish: the file
// then holds whole remarks only, never the front half of one (a full disk, a size limit).
int undo_partial_append(int fd, off_t original_size, int err) {
  while (::ftruncate(fd, original_size) != 0 && errno == EINTR) {
  }
  return err;
}

// 0 or the errno of the failure. Appending, never truncating past where the file ended: an
// earlier remark is never at risk, whatever this write does. The lock keeps two appends (a second
// instance without a session bus) from interleaving, and so keeps the undo to our own bytes.
int append_whole(int fd, const std::string& bytes) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  struct stat before {};
  if (::fstat(fd, &before) != 0) return errno;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return undo_partial_append(fd, before.st_size, errno);
    if (n == 0) return undo_partial_append(fd, before.st_size, EIO);
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a full disk only when the data is flushed.
  if (::fsync(fd) != 0) return undo_partial_append(fd, before.st_size, errno);
  return 0;
}

Status append_bytes(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  const int err = append_whole(fd, bytes);
  if (::close(fd) != 0 && err == 0) return fail(os_error_text(errno));
  if (err != 0) return fail(os_error_text(err));
  return done();
}

}  // namespace

std::string feedback_block(std::int64_t unix_seconds, const std::string& text) {
  return "\n## " + std::to_string(unix_seconds) + "\n\n" + text + "\n\n";
}

Result<std::string> append_feedback_at(const std::string& text, std::int64_t unix_seconds) {
  Result<std::filesystem::path> folder = config_dir_location();
  if (!folder) return fail(folder.error());
  // A folder that cannot be made is reported by the system's text alone, as every other step of
  // the remark's write is.
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  const std::filesystem::path file = *folder / "feedback.md";
  Status appended = append_bytes(file, feedback_block(unix_seconds, text));
  if (!appended) return fail(appended.error());
  return file.string();
}

Result<std::string> append_feedback(const std::string& text) { return append_feedback_at(text, unix_seconds_now()); }

}  // namespace tovra
