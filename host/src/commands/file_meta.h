#pragma once
// The size and modification time that every listing and stat of a file reports.
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tovra {

struct FileMeta {
  bool is_dir = false;
  std::uint64_t size = 0;      // 0 for a folder
  std::uint64_t modified = 0;  // whole ms since the Unix epoch; 0 at or before it
};

FileMeta file_meta_of(const struct stat& st);
// Links followed; nothing when the path cannot be queried.
std::optional<FileMeta> file_size_mtime_ms(const std::string& path);

}  // namespace tovra
