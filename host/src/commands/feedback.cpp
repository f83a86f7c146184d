#include "commands/feedback.h"

#include <fcntl.h>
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

// Appending, never truncating: an earlier remark is never at risk, whatever this write does.
Status append_bytes(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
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
