#include "store/session_file.h"

#include <system_error>

#include "base/json_depth.h"
#include "base/utf8.h"
#include "store/file_read.h"
#include "store/file_write.h"

namespace tovra {
namespace fs = std::filesystem;

namespace {

std::optional<Json> read_session_file(const fs::path& path) {
  Result<std::string> text = read_whole_file(path.string());
  if (!text) return std::nullopt;
  return parse_session_text(*text);
}

}  // namespace

fs::path session_backup_path(const fs::path& session_json, int n) {
  return session_json.parent_path() / ("session.bak" + std::to_string(n) + ".json");
}

std::optional<Json> parse_session_text(const std::string& text) {
  // The parser would skip a byte-order mark silently; the file must not carry one.
  if (text.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(text)) return std::nullopt;
  // Nested deeper than the program ever writes: damaged or planted, and unsafe to copy around.
  if (!json_depth_within(text)) return std::nullopt;
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

std::optional<Json> read_saved_sessions(const fs::path& session_json) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(session_json, ec))) return std::nullopt;
  if (auto current = read_session_file(session_json)) return current;
  for (int n = 1; n <= kSessionBackups; ++n) {
    if (auto backup = read_session_file(session_backup_path(session_json, n))) return backup;
  }
  return std::nullopt;
}

bool rotate_session_backups(const fs::path& session_json) {
  Result<std::string> text = read_whole_file(session_json.string());
  if (!text || !parse_session_text(*text)) return false;
  for (int n = kSessionBackups - 1; n >= 1; --n) {
    std::error_code ignored;
    fs::rename(session_backup_path(session_json, n), session_backup_path(session_json, n + 1), ignored);
  }
  // From the text just checked, and atomically, so bak1 is never a half-copied file.
  (void)replace_file_contents(session_backup_path(session_json, 1).string(), *text);
  return true;
}

}  // namespace tovra
