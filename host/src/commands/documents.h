/*
 * Document reads and saves report failure as an error, whereas stat_path answers a failed lookup
 * with a default PathStat, whose exists is false.
 */
#pragma once
// Reading, inspecting and saving document files.
#include <cstdint>
#include <string>

#include "base/result.h"

namespace tovra {

inline constexpr std::uint64_t kDefaultTextReadLimit = 2'097'152;

struct TextRead {
  std::string text;  // lossily decoded
  bool truncated = false;
  // Size of the file, not of text; truncated is set when it exceeds the caller's max_bytes.
  std::uint64_t size = 0;
};

struct PathStat {
  bool exists = false;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // ms since the Unix epoch
};

Result<std::string> read_md(const std::string& path);
Result<TextRead> read_text_file(const std::string& path, std::uint64_t max_bytes);
PathStat stat_path(const std::string& path);
Status save_md(const std::string& path, const std::string& content);
Status save_task_toggle(const std::string& path, const std::string& base, const std::string& content);

}  // namespace tovra
