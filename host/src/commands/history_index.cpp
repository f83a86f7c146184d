/*
 * Loads, repairs and saves the index of one history folder. The stored text is parsed strictly,
 * and if that fails the entries are rebuilt from the version files themselves. An index that does
 * parse still loses entries whose version file is gone. The changed flag tells the caller that
 * entries or the file name were altered on loading; nothing is written back until save_hist_index
 * is called. No lock is taken here, so history_snapshot and history_list hold HISTORY_LOCK from
 * load to save.
 */
#include "commands/history_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>

#include "base/utf8.h"
#include "commands/file_meta.h"
#include "commands/history_names.h"
#include "store/file_read.h"

namespace tovra {
namespace {

// The JSON library keeps the last of two equal members without a word; an index written by hand
// or by another program that repeats one is treated as damaged instead of half-believed.
std::optional<Json> parse_without_duplicates(const std::string& text) {
  // One set of names per object still open, innermost last, so "n" may recur in sibling entries
  // but not twice within one.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) open_objects.emplace_back();
    if (event == Json::parse_event_t::object_end && !open_objects.empty()) open_objects.pop_back();
    if (event == Json::parse_event_t::key && !open_objects.empty() &&
        !open_objects.back().insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    // False would make the parser drop the value; the callback only watches.
    return true;
  };
  Json value = Json::parse(text, watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

bool take(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Refuses negative and fractional numbers, and 1.0 too, since the parser stores that as a float.
bool take(const Json& v, std::uint64_t& out) {
  if (!v.is_number_unsigned()) return false;
  out = v.get<std::uint64_t>();
  return true;
}

bool take(const Json& v, std::uint32_t& out) {
  std::uint64_t wide = 0;
  // Checked before narrowing: 4294967296 would otherwise turn into 0.
  if (!take(v, wide) || wide > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(wide);
  return true;
}

// Members by name from an object, or by position from an array of exactly that many values.
class Fields {
 public:
  // Keeps a reference, so the value must outlive this object; the order of names is also the order
  // expected in an array.
  Fields(const Json& value, std::initializer_list<const char*> names) : value_(value), names_(names) {}
  // Must hold before a field is taken: indexing an array is unchecked, and the lookup by name
  // expects an object. Unknown members in an object are ignored.
  bool shape_ok() const {
    return value_.is_object() || (value_.is_array() && value_.size() == names_.size());
  }
  template <typename T>
  bool take_field(std::size_t i, T& out) const {
    if (value_.is_array()) return take(value_[i], out);
    auto it = value_.find(names_[i]);
    return it != value_.end() && take(*it, out);
  }
  const Json* field(std::size_t i) const {
    if (value_.is_array()) return &value_[i];
    auto it = value_.find(names_[i]);
    return it == value_.end() ? nullptr : &*it;
  }

 private:
  const Json& value_;
  std::vector<const char*> names_;
};

std::optional<HistEntry> entry_from(const Json& value) {
  const Fields f(value, {"n", "name", "ts", "hash", "size", "origin"});
  HistEntry e;
  if (!f.shape_ok() || !f.take_field(0, e.n) || !f.take_field(1, e.name) || !f.take_field(2, e.ts) ||
      !f.take_field(3, e.hash) || !f.take_field(4, e.size) || !f.take_field(5, e.origin)) {
    return std::nullopt;
  }
  return e;
}

// Every version file of the folder, in the order they were taken: by stamp, then name. By name
// alone, past 10,000 versions "v0003_…" would sort before "v9998_…" and the next trim would
// delete the newest versions.
std::vector<HistEntry> entries_from_files(const OwnFolder& folder) {
  std::vector<std::string> names;
  for (auto& name : folder.names()) {
    if (is_version_name(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto sa = version_stamp(a), sb = version_stamp(b);
    return sa != sb ? sa < sb : a < b;
  });
  std::vector<HistEntry> entries;
  for (const auto& name : names) {
    struct stat st {};
    if (!folder.has_regular_file(name, &st)) continue;
    Result<FileBytes> bytes = folder.read_file(name);
    const FileMeta meta = file_meta_of(st);
    // Number from the name, time and size from the file's stat, hash from its bytes; the origin is
    // kept only in the index, so "open" is filled in.
    entries.push_back(HistEntry{version_digits(name), name, meta.modified, fnv1a_hex(bytes ? bytes->bytes : ""),
                                meta.size, "open"});
  }
  return entries;
}

}  // namespace

std::optional<HistIndex> parse_hist_index(const std::string& text) {
  // The parser would skip a byte-order mark silently.
  if (text.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(text)) return std::nullopt;
  std::optional<Json> value = parse_without_duplicates(text);
  if (!value) return std::nullopt;
  const Fields f(*value, {"version", "file", "entries"});
  HistIndex index;
  if (!f.shape_ok() || !f.take_field(0, index.version) || !f.take_field(1, index.file)) return std::nullopt;
  const Json* entries = f.field(2);
  if (!entries || !entries->is_array()) return std::nullopt;
  for (const auto& item : *entries) {
    std::optional<HistEntry> entry = entry_from(item);
    // One bad entry rejects the whole index, so load_hist_index rebuilds it from the files rather
    // than keep a part.
    if (!entry) return std::nullopt;
    index.entries.push_back(std::move(*entry));
  }
  return index;
}

OJson to_json(const HistEntry& e) {
  return OJson{{"n", e.n}, {"name", e.name}, {"ts", e.ts}, {"hash", e.hash}, {"size", e.size}, {"origin", e.origin}};
}

std::string hist_index_text(const HistIndex& index) {
  OJson entries = OJson::array();
  for (const auto& e : index.entries) entries.push_back(to_json(e));
  const OJson doc{{"version", index.version}, {"file", index.file}, {"entries", std::move(entries)}};
  // Bytes that are not UTF-8 become U+FFFD here; the default handler would throw instead.
  return doc.dump(2, ' ', false, OJson::error_handler_t::replace);
}

LoadedIndex load_hist_index(const OwnFolder& folder, const std::string& file) {
  Result<FileBytes> bytes = folder.read_file(kIndexName);
  std::optional<HistIndex> stored = bytes ? parse_hist_index(bytes->bytes) : std::nullopt;
  // A missing, unreadable or damaged index ends here alike, marked changed so that history_list
  // saves the rebuilt one.
  if (!stored) return LoadedIndex{HistIndex{1, file, entries_from_files(folder)}, true};

  LoadedIndex out{HistIndex{1, file, {}}, stored->file != file};
  for (auto& e : stored->entries) {
    // history_snapshot later deletes files by the names in the index, so only names shaped like
    // versions are let through.
    if (is_version_name(e.name) && folder.has_regular_file(e.name)) out.index.entries.push_back(std::move(e));
    else out.changed = true;
  }
  return out;
}

Status save_hist_index(const OwnFolder& folder, const HistIndex& index) {
  Status written = folder.replace_file(kIndexName, hist_index_text(index));
  if (!written) return fail("履歴の索引を保存できません: " + written.error());
  return done();
}

}  // namespace tovra
