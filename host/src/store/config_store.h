#pragma once
// The application's own files in the per-user configuration folder.
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace tovra {

// Where the configuration folder is, made or not.
Result<std::filesystem::path> config_dir_location();
// The configuration folder, created with its parents.
Result<std::filesystem::path> config_dir();
Result<std::filesystem::path> config_file_path(const std::string& name);
// The file's JSON value; null on any failure. When the file is there but does not parse, the
// value of its backup.
Json read_config_json(const std::string& name);
// Writes pretty JSON with sorted keys, keeping one backup ("name.bak.json") of a file that parses.
// The write replaces the file whole, so a failure leaves the previous content in place.
Status write_config_json(const std::string& name, const Json& value, const std::string& label);
std::optional<std::string> json_id(const Json& record);
// Two-blank pretty JSON, keys ascending, no final line break.
std::string to_stored_json(const Json& value);

// Tests keep their files in a folder of their own; nothing restores the user's folder.
void set_config_dir_for_tests(std::optional<std::filesystem::path> folder);

}  // namespace tovra
