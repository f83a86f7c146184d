#pragma once
// session.json and its backups session.bak1.json (newest) .. session.bak5.json (oldest).
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"

namespace tovra {

inline constexpr int kSessionBackups = 5;

// session.bak{n}.json beside session.json.
std::filesystem::path session_backup_path(const std::filesystem::path& session_json, int n);
// The saved sessions when the text is one JSON object in UTF-8 without a byte-order mark.
std::optional<Json> parse_session_text(const std::string& text);
// session.json when it parses, else the newest backup that does. Nothing when session.json is
// absent (a first start, or the user removed it on purpose) or when no file parses.
std::optional<Json> read_saved_sessions(const std::filesystem::path& session_json);
// Moves each backup one place older and copies session.json to bak1, but only when session.json
// parses: a broken file never pushes a good backup out. False when nothing was rotated.
bool rotate_session_backups(const std::filesystem::path& session_json);

}  // namespace tovra
