/*
 * Reduces a stat result to a folder flag, a size and whole milliseconds; the path form adds only
 * the stat call.
 */
#include "commands/file_meta.h"

namespace tovra {

FileMeta file_meta_of(const struct stat& st) {
  FileMeta meta;
  meta.is_dir = S_ISDIR(st.st_mode);
  meta.size = meta.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
  const auto& t = st.st_mtim;  // tv_nsec is always in [0, 1e9), also before the epoch
  // A negative second count cast to unsigned would become a huge time, so it stays 0.
  if (t.tv_sec >= 0) {
    meta.modified = static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000;
  }
  return meta;
}

std::optional<FileMeta> file_size_mtime_ms(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_meta_of(st);
}

}  // namespace tovra
