#include "store/config_store.h"

#include <mutex>
#include <system_error>

#include "base/json_depth.h"
#include "base/utf8.h"
#include "platform/known_folders.h"
#include "store/file_read.h"
#include "store/file_write.h"
#include "store/os_error.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

std::mutex g_test_dir_mutex;
std::optional<fs::path> g_test_dir;

std::optional<fs::path> test_dir() {
  std::lock_guard<std::mutex> hold(g_test_dir_mutex);
  return g_test_dir;
}

// recent.json -> recent.bak.json
fs::path backup_path_of(fs::path path) {
  path.replace_extension(".bak.json");
  return path;
}

std::optional<Json> parse_stored_json(const std::string& text) {
  // The parser would skip a byte-order mark silently; a stored file must not carry one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (!is_valid_utf8(text)) return std::nullopt;
  // Nested deeper than the program ever writes: damaged or planted, and unsafe to copy around.
  if (!json_depth_within(text)) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> read_json_file(const fs::path& path) {
  Result<std::string> bytes = read_whole_file(path.string());
  if (!bytes) return std::nullopt;
  return parse_stored_json(*bytes);
}

bool is_present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

void set_config_dir_for_tests(std::optional<fs::path> folder) {
  std::lock_guard<std::mutex> hold(g_test_dir_mutex);
  g_test_dir = std::move(folder);
}

Result<fs::path> config_dir_location() {
  if (auto chosen = test_dir()) return *chosen;
  Result<fs::path> root = platform::config_root();
  if (!root) return fail("設定フォルダを取得できません: " + root.error());
  return *root;
}

Result<fs::path> config_dir() {
  Result<fs::path> location = config_dir_location();
  if (!location) return fail(location.error());
  const fs::path folder = *location;
  // Asked every time: the folder may have been removed while the program runs.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("設定フォルダを作成できません: " + os_error_text(ec.value()));
  return folder;
}

Result<fs::path> config_file_path(const std::string& name) {
  Result<fs::path> folder = config_dir();
  if (!folder) return fail(folder.error());
  return *folder / name;
}

Json read_config_json(const std::string& name) {
  Result<fs::path> path = config_file_path(name);
  if (!path) return nullptr;
  if (auto value = read_json_file(*path)) return std::move(*value);
  // A file that was never written (or was removed on purpose) has no content to recover. One that
  // is there but does not parse (edited by hand, damaged) is read from its last good copy.
  if (!is_present(*path)) return nullptr;
  if (auto value = read_json_file(backup_path_of(*path))) return std::move(*value);
  return nullptr;
}

Status write_config_json(const std::string& name, const Json& value, const std::string& label) {
  Result<fs::path> path = config_file_path(name);
  if (!path) return fail(path.error());

  // Only content that parses is worth keeping: a damaged file must never replace a good backup.
  Result<std::string> previous = read_whole_file(path->string());
  if (previous && parse_stored_json(*previous)) {
    // The backup is a convenience; its failure must not stop the save.
    replace_file_contents(backup_path_of(*path).string(), *previous);
  }

  Status written = replace_file_contents(path->string(), to_stored_json(value));
  if (!written) return fail(label + "の保存に失敗: " + written.error());
  return done();
}

std::optional<std::string> json_id(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find("id");
  if (it == record.end() || !it->is_string()) return std::nullopt;
  const auto& id = it->get_ref<const std::string&>();
  if (id.empty()) return std::nullopt;
  return id;
}

std::string to_stored_json(const Json& value) { return value.dump(2); }

}  // namespace tovra
