/*
 * Keeps conversations in one JSON file by merging a window's changes into whatever the file holds
 * at that moment. A save runs under the caller's mutex: it stamps, reads and checks the stored
 * file, applies deletes and upserts, sorts and trims the list, then writes a temporary file, backs
 * up the old one and renames the new one into place. A file that cannot be read or has the wrong
 * shape ends the save before the first write. The answer for the window is built from the content
 * just saved, without reading the file again.
 */
#include "assistant/ask_history.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "assistant/message_merge.h"
#include "base/json_depth.h"
#include "base/text_util.h"
#include "base/utf8.h"
#include "store/config_store.h"
#include "store/file_read.h"
#include "store/file_write.h"
#include "store/os_error.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTempName = "ask_history.json.tmp";
constexpr const char* kBackupName = "ask_history.bak.json";
constexpr std::uint64_t kMaxKept = 1000;

const char* const kShapeRefused =
    "会話履歴のファイルの形が想定と違うため、保存を止めました（ファイルは変更していません）";
const char* const kSaveFailed = "会話履歴の保存に失敗: ";

// Looks at the name itself, so a dangling link counts as present. A look-up that fails for another
// reason than absence also counts as present; the read that follows then stops the save instead of
// taking the history for empty.
bool is_missing(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// The stored text as JSON, or the reason it is not. The file is written by this program only, so a
// byte-order mark, bytes that are not UTF-8 or absurd nesting mean it was damaged or replaced.
Result<Json> parse_history_text(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail("先頭にバイト順マークがあります");
  if (!is_valid_utf8(text)) return fail("UTF-8 ではありません");
  // Checked on the raw text, before the parse builds values nested that deep.
  if (!json_depth_within(text)) return fail("入れ子が深すぎます");
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    return fail(e.what());
  }
}

// The stored conversations, or the message that stops the save before anything is written.
Result<Json> read_stored_conversations(const fs::path& path) {
  if (is_missing(path)) return Json::array();
  Result<std::string> text = read_whole_file(path.string());
  if (!text) return fail("会話履歴を読めないため、保存を止めました: " + text.error());
  if (is_all_unicode_space(*text)) return Json::array();
  Result<Json> value = parse_history_text(*text);
  if (!value) {
    return fail("会話履歴のファイルを読み取れないため、保存を止めました（ファイルは変更していません）: " + value.error());
  }
  if (!value->is_object()) return fail(kShapeRefused);
  // A missing or null list is an empty history, but a list of another type is refused: treating it
  // as empty would let the save replace it.
  auto it = value->find("conversations");
  if (it == value->end() || it->is_null()) return Json::array();
  if (!it->is_array()) return fail(kShapeRefused);
  return std::move(*it);
}

// The new content goes to its own file first and is flushed, so the rename that follows replaces
// the history with a complete file or not at all.
Status write_temporary(const fs::path& path, const std::string& bytes) {
  // O_TRUNC reuses a file left by an interrupted save, and O_NOFOLLOW makes the open fail when the
  // name is a symbolic link. The mode 0600 applies only when the file is created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(path.string() + ": " + os_error_text(errno));
  int err = write_bytes_fully(fd, bytes);
  // The first error is the one reported; the close runs in either case, and its own error counts
  // only when nothing failed before.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return fail(path.string() + ": " + os_error_text(err));
  }
  return done();
}

// A convenience copy of the previous file; its failure does not stop the save.
void copy_backup(const fs::path& file, const fs::path& backup) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
  Result<std::string> previous = read_whole_file(file.string());
  if (previous) replace_file_contents(backup.string(), *previous);
}

Result<Json> write_history(const fs::path& file, const std::vector<Json>& conversations) {
  Json content = Json::object();
  content["conversations"] = Json(conversations);
  content["v"] = 1;

  // Placed in the same folder because a rename cannot cross file systems.
  const fs::path temp = file.parent_path() / kTempName;
  Status written = write_temporary(temp, to_stored_json(content));
  if (!written) return fail(kSaveFailed + written.error());
  // The backup is made once the new content is complete on disk and before the rename, after which
  // the previous content is no longer under this name.
  copy_backup(file, file.parent_path() / kBackupName);
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(kSaveFailed + file.string() + ": " + os_error_text(err));
  }
  return content;
}

}  // namespace

Json ask_history_load() { return read_config_json(kAskHistoryFile); }

// Built from device, inode, size and the modification and change times down to nanoseconds. A file
// or folder that cannot be examined gives the empty text too.
std::string ask_history_stamp() {
  Result<fs::path> folder = config_dir_location();
  if (!folder) return "";
  struct stat info {};
  if (::stat((*folder / kAskHistoryFile).c_str(), &info) != 0) return "";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
         std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
}

std::string updated_key(const Json& conversation) {
  if (!conversation.is_object()) return "";
  auto it = conversation.find("updated");
  return it != conversation.end() && it->is_string() ? it->get<std::string>() : "";
}

std::vector<Json> apply_deletes(const Json& stored, const std::vector<std::string>& deletes) {
  const std::set<std::string> gone(deletes.begin(), deletes.end());
  std::vector<Json> kept;
  for (const Json& conversation : stored) {
    std::optional<std::string> id = json_id(conversation);
    if (id && !gone.count(*id)) kept.push_back(conversation);
  }
  return kept;
}

Json merged_copies(const Json& stored, const Json& upsert) {
  // The later copy's fields win; an equal one is this window's own re-pointing. Messages are
  // another matter: two windows that both continued a conversation each hold exchanges the other
  // lacks, and all of them stay.
  Json kept = updated_key(stored) <= updated_key(upsert) ? upsert : stored;
  // Static because the lambda returns a reference to it. Being null, it stands for a side without
  // messages and is not taken for an array.
  static const Json kNone;
  const auto messages_of = [](const Json& c) -> const Json& {
    auto it = c.find("messages");
    return it != c.end() ? *it : kNone;
  };
  const Json& stored_messages = messages_of(stored);
  const Json& upsert_messages = messages_of(upsert);
  // When neither copy has an array, the winning copy's field stays as it is.
  if (stored_messages.is_array() || upsert_messages.is_array()) {
    kept["messages"] = merge_messages(stored_messages, upsert_messages);
  }
  return kept;
}

// A delete wins over an upsert of the same id in the same changes. Two upserts of one id end as
// one entry, since the second finds the first in the list and is merged with it.
std::vector<Json> merge_conversations(const Json& stored, const AskHistoryChanges& changes) {
  const std::set<std::string> gone(changes.deletes.begin(), changes.deletes.end());
  std::vector<Json> list = apply_deletes(stored, changes.deletes);
  for (const Json& upsert : changes.upserts) {
    std::optional<std::string> id = json_id(upsert);
    if (!id || gone.count(*id)) continue;
    auto same = std::find_if(list.begin(), list.end(), [&](const Json& c) { return json_id(c) == id; });
    if (same == list.end()) {
      list.push_back(upsert);
    } else {
      *same = merged_copies(*same, upsert);
    }
  }
  // Newest first, compared as text: "2024-05-02" comes before "2024-05-01", and an empty key goes
  // last. Equal keys keep their order, stored conversations ahead of newly added ones.
  std::stable_sort(list.begin(), list.end(),
                   [](const Json& a, const Json& b) { return updated_key(a) > updated_key(b); });
  // A max of 0 still keeps one conversation, and 5000 keeps 1000. The trim must follow the sort so
  // that the oldest are dropped.
  const std::uint64_t keep = std::clamp<std::uint64_t>(changes.max, 1, kMaxKept);
  if (list.size() > keep) list.resize(keep);
  return list;
}

Result<AskHistorySaved> ask_history_apply(std::mutex& lock, const AskHistoryChanges& changes) {
  // Held from the first stamp to the last, so no other save using this mutex can slip in between
  // the read and the rename.
  std::lock_guard<std::mutex> hold(lock);
  Result<fs::path> file = config_file_path(kAskHistoryFile);
  if (!file) return fail(file.error());
  AskHistorySaved saved;
  saved.before = ask_history_stamp();
  Result<Json> stored = read_stored_conversations(*file);
  if (!stored) return fail(stored.error());
  Result<Json> content = write_history(*file, merge_conversations(*stored, changes));
  if (!content) return fail(content.error());
  saved.content = std::move(*content);
  saved.after = ask_history_stamp();
  return saved;
}

Json ask_history_save_answer(const AskHistorySaved& saved, const AskHistoryChanges& changes) {
  std::set<std::string> sent;
  for (const Json& upsert : changes.upserts) {
    if (std::optional<std::string> id = json_id(upsert)) sent.insert(*id);
  }
  Json order = Json::array();
  Json changed = Json::array();
  // A conversation that was sent but fell to the trim appears in neither list.
  for (const Json& conversation : saved.content["conversations"]) {
    const std::string id = json_id(conversation).value_or("");
    order.push_back(id);
    if (sent.count(id)) changed.push_back(conversation);
  }
  return Json{{"v", 1}, {"order", std::move(order)}, {"changed", std::move(changed)},
              {"before", saved.before}, {"stamp", saved.after}};
}

}  // namespace tovra
