#include "commands/history.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "base/utf8.h"
#include "commands/history_names.h"
#include "platform/known_folders.h"
#include "store/file_read.h"
#include "store/own_folder.h"
#include "store/os_error.h"

namespace tovra {

std::mutex HISTORY_LOCK;

namespace {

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

// The first count of the place's own folders below its base.
Result<std::optional<OwnFolder>> open_part(const HistoryPlace& place, std::size_t count, OwnFolder::Make make) {
  const std::vector<std::string> names(place.own.begin(), place.own.begin() + static_cast<std::ptrdiff_t>(count));
  return OwnFolder::open(place.base, names, make);
}

// Says once which folder a key folder stands for; an existing file is never rewritten.
void write_source_note(const HistoryPlace& place) {
  Result<std::optional<OwnFolder>> key = open_part(place, place.own.size() - 1, OwnFolder::Make::no);
  if (!key || !*key) return;
  (void)(*key)->create_file("source.txt", place.agent_folder->native() + "\n");
}

// What a run killed part way left: a version file written whose index line never was, and the
// temporaries of writes that never got renamed into place. Nothing else in the folder is touched.
void remove_leftovers(const OwnFolder& folder, const HistIndex& index) {
  std::set<std::string> listed;
  for (const auto& e : index.entries) listed.insert(e.name);
  for (const auto& name : folder.names()) {
    if (is_version_name(name) && !listed.count(name)) folder.remove_file(name);
  }
  folder.remove_stale_temporaries([](std::string_view target) { return target == kIndexName || is_version_name(target); });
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
  Result<OwnFolder> folder = OwnFolder::make(place->base, place->own);
  if (!folder) return fail("履歴フォルダを作成できません: " + folder.error());
  if (place->agent_folder) write_source_note(*place);

  HistIndex index = load_hist_index(*folder, place->file).index;
  remove_leftovers(*folder, index);
  const std::string hash = fnv1a_hex(**text);
  if (!index.entries.empty() && index.entries.back().hash == hash) return std::optional<HistEntry>();

  const std::uint64_t ms = env.now();
  const std::uint32_t n = index.entries.empty() ? 1 : index.entries.back().n + 1;
  HistEntry entry{n, version_file_name(n, local_stamp(static_cast<std::int64_t>(ms / 1000))), ms, hash,
                  (*text)->size(), origin};
  // Before the version, so that an index that can never be saved leaves nothing behind.
  if (Status index_slot = folder->check_replaceable(kIndexName); !index_slot) {
    return fail("履歴の索引を保存できません: " + index_slot.error());
  }
  Status written = folder->replace_file(entry.name, **text);
  if (!written) return fail("履歴を書き込めません: " + written.error());

  index.entries.push_back(entry);
  std::vector<std::string> trimmed;
  while (index.entries.size() > kHistoryMaxVersions) {
    trimmed.push_back(index.entries.front().name);
    index.entries.erase(index.entries.begin());
  }
  Status saved = save_hist_index(*folder, index);
  if (!saved) {
    // No version may lie outside the index: the next snapshot would not see it as the last one.
    folder->remove_file(entry.name);
    return fail(saved.error());
  }
  // Only once the index no longer names them; a name still listed (a clash of equal names) stays.
  std::set<std::string> kept;
  for (const auto& e : index.entries) kept.insert(e.name);
  for (const auto& name : trimmed) {
    if (!kept.count(name)) folder->remove_file(name);
  }
  return std::optional<HistEntry>(std::move(entry));
}

Result<std::vector<HistEntry>> history_list(const std::string& path, const HistoryEnv& env) {
  Result<HistoryPlace> place = history_dir_for(path, env.local_data);
  if (!place) return fail(place.error());

  std::lock_guard<std::mutex> hold(HISTORY_LOCK);
  Result<std::optional<OwnFolder>> folder = open_part(*place, place->own.size(), OwnFolder::Make::no);
  if (!folder) return fail(folder.error());
  if (!*folder) return std::vector<HistEntry>();
  LoadedIndex loaded = load_hist_index(**folder, place->file);
  if (loaded.changed) (void)save_hist_index(**folder, loaded.index);
  return std::move(loaded.index.entries);
}

Result<std::string> history_read(const std::string& path, const std::string& name, const HistoryEnv& env) {
  // Before anything else, so that no other file can be read through this command.
  if (!is_version_name(name)) return fail("不正な版の名前です: " + name);
  Result<HistoryPlace> place = history_dir_for(path, env.local_data);
  if (!place) return fail(place.error());
  Result<std::optional<OwnFolder>> folder = open_part(*place, place->own.size(), OwnFolder::Make::no);
  if (!folder) return fail(folder.error());
  if (!*folder) return fail(name + ": " + os_error_text(ENOENT));
  Result<FileBytes> read = (*folder)->read_file(name);
  if (!read) return fail(name + ": " + read.error());
  if (!is_valid_utf8(read->bytes)) return fail(name + ": " + std::string(kNotUtf8));
  return std::move(read->bytes);
}

Status history_clear(const std::string& path, const HistoryEnv& env) {
  Result<HistoryPlace> place = history_dir_for(path, env.local_data);
  if (!place) return fail(place.error());

  std::lock_guard<std::mutex> hold(HISTORY_LOCK);
  const std::size_t depth = place->own.size();
  Result<std::optional<OwnFolder>> parent = open_part(*place, depth - 1, OwnFolder::Make::no);
  if (!parent) return fail("履歴を削除できません: " + parent.error());
  if (!*parent) return done();
  Status removed = (*parent)->remove_tree(place->own.back());
  if (!removed) return fail("履歴を削除できません: " + removed.error());
  // Goes only when empty: ".tovra-history" shared with other documents, or a key folder that
  // still holds its "source.txt".
  Result<std::optional<OwnFolder>> above = open_part(*place, depth - 2, OwnFolder::Make::no);
  if (above && *above) (*above)->remove_if_empty(place->own[depth - 2]);
  return done();
}

}  // namespace tovra
