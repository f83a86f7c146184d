#include "commands/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "base/utf8.h"
#include "commands/history_names.h"
#include "platform/known_folders.h"
#include "store/file_read.h"
#include "store/file_write.h"
#include "store/os_error.h"

namespace tovra {

std::mutex HISTORY_LOCK;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// The document as a version would hold it, or nothing when it is over the limit. A file that
// grows while it is read is still cut off one byte past the limit.
Result<std::optional<std::string>> read_document(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(path + ": " + os_error_text(errno));
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kHistoryMaxBytes) {
    return std::optional<std::string>();
  }
  Result<FileBytes> read = read_file_prefix(path, kHistoryMaxBytes + 1);
  if (!read) return fail(path + ": " + read.error());
  if (read->bytes.size() > kHistoryMaxBytes) return std::optional<std::string>();
  if (!is_valid_utf8(read->bytes)) return fail(path + ": " + std::string(kNotUtf8));
  return std::optional<std::string>(std::move(read->bytes));
}

// Says once which folder a key folder stands for; an existing file is never rewritten.
void write_source_note(const fs::path& key_folder, const fs::path& agent_folder) {
  const fs::path note = key_folder / "source.txt";
  const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = agent_folder.native() + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

const HistoryEnv& system_history_env() {
  static const HistoryEnv env{now_millis, platform::local_data_root};
  return env;
}

Result<std::optional<HistEntry>> history_snapshot(const std::string& path, const std::string& origin,
                                                  const HistoryEnv& env) {
  Result<std::optional<std::string>> text = read_document(path);
  if (!text) return fail(text.error());
  if (!*text) return std::optional<HistEntry>();
  Result<HistoryPlace> place = history_dir_for(path, env.local_data);
  if (!place) return fail(place.error());

  std::lock_guard<std::mutex> hold(HISTORY_LOCK);
  std::error_code ec;
  fs::create_directories(place->folder, ec);
  if (ec) return fail("履歴フォルダを作成できません: " + os_error_text(ec.value()));
  if (place->agent_folder) write_source_note(place->folder.parent_path(), *place->agent_folder);

  HistIndex index = load_hist_index(place->folder, place->file).index;
  const std::string hash = fnv1a_hex(**text);
  if (!index.entries.empty() && index.entries.back().hash == hash) return std::optional<HistEntry>();

  const std::uint64_t ms = env.now();
  const std::uint32_t n = index.entries.empty() ? 1 : index.entries.back().n + 1;
  HistEntry entry{n, version_file_name(n, local_stamp(static_cast<std::int64_t>(ms / 1000))), ms, hash,
                  (*text)->size(), origin};
  const fs::path version_file = place->folder / entry.name;
  Status written = replace_file_contents(version_file.string(), **text);
  if (!written) return fail("履歴を書き込めません: " + written.error());

  index.entries.push_back(entry);
  std::vector<std::string> trimmed;
  while (index.entries.size() > kHistoryMaxVersions) {
    trimmed.push_back(index.entries.front().name);
    index.entries.erase(index.entries.begin());
  }
  Status saved = save_hist_index(place->folder, index);
  if (!saved) {
    // No version may lie outside the index: the next snapshot would not see it as the last one.
    remove_quietly(version_file);
    return fail(saved.error());
  }
  // Only once the index no longer names them; a name still listed (a clash of equal names) stays.
  std::set<std::string> kept;
  for (const auto& e : index.entries) kept.insert(e.name);
  for (const auto& name : trimmed) {
    if (!kept.count(name)) remove_quietly(place->folder / name);
  }
  return std::optional<HistEntry>(std::move(entry));
}

Result<std::vector<HistEntry>> history_list(const std::string& path, const HistoryEnv& env) {
  Result<HistoryPlace> place = history_dir_for(path, env.local_data);
  if (!place) return fail(place.error());
  if (!is_folder(place->folder)) return std::vector<HistEntry>();

  std::lock_guard<std::mutex> hold(HISTORY_LOCK);
  LoadedIndex loaded = load_hist_index(place->folder, place->file);
  if (loaded.changed) (void)save_hist_index(place->folder, loaded.index);
  return std::move(loaded.index.entries);
}

Result<std::string> history_read(const std::string& path, const std::string& name, const HistoryEnv& env) {
  // Before anything else, so that no other file can be read through this command.
  if (!is_version_name(name)) return fail("不正な版の名前です: " + name);
  Result<HistoryPlace> place = history_dir_for(path, env.local_data);
  if (!place) return fail(place.error());
  Result<FileBytes> read = read_file_prefix((place->folder / name).string());
  if (!read) return fail(name + ": " + read.error());
  if (!is_valid_utf8(read->bytes)) return fail(name + ": " + std::string(kNotUtf8));
  return std::move(read->bytes);
}

Status history_clear(const std::string& path, const HistoryEnv& env) {
  Result<HistoryPlace> place = history_dir_for(path, env.local_data);
  if (!place) return fail(place.error());

  std::lock_guard<std::mutex> hold(HISTORY_LOCK);
  std::error_code ec;
  if (is_folder(place->folder)) {
    fs::remove_all(place->folder, ec);
    if (ec) return fail("履歴を削除できません: " + os_error_text(ec.value()));
  }
  // Goes only when empty: ".tovra-history" shared with other documents, or a key folder that
  // still holds its "source.txt".
  fs::remove(place->folder.parent_path(), ec);
  return done();
}

}  // namespace tovra
