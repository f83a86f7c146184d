/*
 * Keeps three lists in one JSON file. Each command that changes them hands change_recent a
 * function that edits the loaded data, and change_recent holds recent_lock from the read to the
 * write. Such a function must therefore not call recent_load or another changing command, which
 * would lock the same mutex again. load_recent makes sure the three lists are arrays, and the
 * edits rely on that. New entries go in at the front, so cut drops the oldest from the end.
 */
#include "commands/recent.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "commands/unicode_case.h"
#include "store/config_store.h"

namespace tovra {
namespace {

constexpr const char* kRecentFile = "recent.json";
constexpr const char* kRecentLabel = "履歴";

bool is_windows_path(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    // The size is tested first, so path[2] is read only when it exists: "C:" and "c:/docs" count
    // as Windows paths, "C:docs" does not.
    return path.size() == 2 || path[2] == '\\' || path[2] == '/';
  }
  // With position 0, rfind looks only at the start of the path, here for two backslashes.
  return path.rfind("\\\\", 0) == 0;
}

// Linux names are case-sensitive: only a Windows path (kept in a document or a session from
// elsewhere) drops the case of its ASCII letters.
std::string path_key(const std::string& path) {
  if (!is_windows_path(path)) return path;
  std::string key;
  ascii_lower_into(path, key);
  return key;
}

void ensure_list(Json& data, const char* key) {
  auto it = data.find(key);
  // A value of another type is replaced as well, because the edits insert into it and erase from
  // it as an array.
  if (it == data.end() || !it->is_array()) data[key] = Json::array();
}

// The age of an entry, or nullopt when its time is not a non-negative integer (it counts as old).
std::optional<std::uint64_t> age_of(const Json& entry, std::uint64_t now) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find("at");
  if (it == entry.end()) return std::nullopt;
  std::uint64_t at = 0;
  if (it->is_number_unsigned()) at = it->get<std::uint64_t>();
  else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) at = static_cast<std::uint64_t>(it->get<std::int64_t>());
  else return std::nullopt;
  // An entry dated after now, as when the clock was set back, gets age 0; the unsigned subtraction
  // would wrap round to a huge age.
  return now > at ? now - at : 0;
}

void cut(Json& list, std::size_t cap) {
  if (list.size() > cap) list.erase(list.begin() + static_cast<std::ptrdiff_t>(cap), list.end());
}

void remove_path(Json& list, const std::string& path) {
  Json kept = Json::array();
  for (auto& entry : list) {
    // Every match is dropped, not just the first, and the others keep their order.
    if (!same_recent_path(entry, path)) kept.push_back(std::move(entry));
  }
  list = std::move(kept);
}

// Every change is a read-modify-write of the whole file under RecentLock, so windows that record
// at the same time never drop each other's entries.
template <typename Change>
Status change_recent(App& app, Change&& change) {
  std::lock_guard<std::mutex> hold(app.state.recent_lock);
  Json data = load_recent();
  change(data);
  return write_config_json(kRecentFile, data, kRecentLabel);
}

std::string hex(std::uint64_t value) {
  // A 64-bit value needs at most 16 hex digits and the closing zero, so it fits.
  char text[20];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// Two windows closed within one millisecond must not share an id: reopening one would delete both.
std::string free_window_id(const Json& list, std::uint64_t at) {
  // Counts up from the closing time until an id is free: 255 gives "cw-ff", and if that is taken,
  // "cw-100".
  for (std::uint64_t n = at;; ++n) {
    std::string id = "cw-" + hex(n);
    bool taken = std::any_of(list.begin(), list.end(), [&](const Json& e) { return json_id(e) == id; });
    if (!taken) return id;
  }
}

bool qualifies(const Json& snapshot) {
  if (!snapshot.is_object()) return false;
  auto it = snapshot.find("workspaces");
  if (it == snapshot.end() || !it->is_array()) return false;
  // One workspace with a root folder or a tab is enough, and a tab counts whatever it holds.
  return std::any_of(it->begin(), it->end(), [](const Json& ws) {
    if (!ws.is_object()) return false;
    auto root = ws.find("rootDir");
    if (root != ws.end() && root->is_string() && !root->get_ref<const std::string&>().empty()) return true;
    auto tabs = ws.find("tabs");
    return tabs != ws.end() && tabs->is_array() && !tabs->empty();
  });
}

}  // namespace

Json load_recent() {
  Json data = read_config_json(kRecentFile);
  // Only a value that is not an object is replaced; further fields of an object stay and are
  // written back with the lists.
  if (!data.is_object()) data = Json{{"v", 1}};
  ensure_list(data, "opens");
  ensure_list(data, "closedTabs");
  ensure_list(data, "closedWindows");
  return data;
}

bool same_recent_path(const Json& entry, const std::string& path) {
  if (!entry.is_object()) return false;
  auto it = entry.find("path");
  if (it == entry.end() || !it->is_string()) return false;
  // "C:\A.md" and "c:\a.md" are the same, but "C:/a.md" is another path, as slashes are not
  // unified.
  return path_key(it->get_ref<const std::string&>()) == path_key(path);
}

std::vector<std::string> closed_window_key(const Json& snapshot) {
  std::vector<std::string> key;
  auto workspaces = snapshot.is_object() ? snapshot.find("workspaces") : snapshot.end();
  if (!snapshot.is_object() || workspaces == snapshot.end() || !workspaces->is_array()) return key;
  for (const auto& ws : *workspaces) {
    if (!ws.is_object() || !ws.contains("tabs") || !ws["tabs"].is_array()) continue;
    for (const auto& tab : ws["tabs"]) {
      if (tab.is_object() && tab.contains("path") && tab["path"].is_string()) {
        key.push_back(path_key(tab["path"].get<std::string>()));
      }
    }
  }
  // Sorting makes the key independent of the order of tabs and workspaces. A file open in two tabs
  // stays in it twice.
  std::sort(key.begin(), key.end());
  return key;
}

Json recent_load(App& app) {
  std::lock_guard<std::mutex> hold(app.state.recent_lock);
  return load_recent();
}

Status recent_add_open(App& app, const std::string& path, const MillisClock& now) {
  const std::uint64_t at = now();
  return change_recent(app, [&](Json& data) {
    Json& opens = data["opens"];
    // Only the newest entry is compared, so opening A, B and A again records all three.
    if (!opens.empty() && same_recent_path(opens[0], path)) {
      auto age = age_of(opens[0], at);
      // This skips only the edit; change_recent still writes the file. An entry 59999 ms old stops
      // the new one, one 60000 ms old does not. The stored time is left alone, so repeated opens
      // do not stretch the window.
      if (age && *age < kRecentReopenWindowMs) return;
    }
    opens.insert(opens.begin(), Json{{"path", path}, {"at", at}});
    cut(opens, kRecentOpensCap);
  });
}

Status recent_add_closed_tab(App& app, const std::string& path, const MillisClock& now) {
  const std::uint64_t at = now();
  return change_recent(app, [&](Json& data) {
    Json& closed = data["closedTabs"];
    // Must come before the insert, or the new entry would be removed too. The path then stands in
    // the list once, at the front.
    remove_path(closed, path);
    closed.insert(closed.begin(), Json{{"path", path}, {"at", at}});
    cut(closed, kRecentClosedTabsCap);
  });
}

Status recent_remove_closed_tab(App& app, const std::string& path) {
  return change_recent(app, [&](Json& data) { remove_path(data["closedTabs"], path); });
}

Status recent_remove_closed_window(App& app, const std::string& id) {
  return change_recent(app, [&](Json& data) {
    Json kept = Json::array();
    for (auto& entry : data["closedWindows"]) {
      bool match = entry.is_object() && entry.contains("id") && entry["id"].is_string() && entry["id"].get<std::string>() == id;
      // An entry without a text id matches nothing and is kept.
      if (!match) kept.push_back(std::move(entry));
    }
    data["closedWindows"] = std::move(kept);
  });
}

Status recent_clear(App& app, const std::string& kind) {
  return change_recent(app, [&](Json& data) {
    for (const char* list : {"opens", "closedTabs", "closedWindows"}) {
      // An unknown kind empties no list.
      if (kind == list || kind == "all") data[list] = Json::array();
    }
  });
}

Status store_closed_window(App& app, const std::string& label, const Json& snapshot, const MillisClock& now) {
  if (!qualifies(snapshot)) return done();
  const std::uint64_t at = now();
  const auto key = closed_window_key(snapshot);
  return change_recent(app, [&](Json& data) {
    Json kept = Json::array();
    for (auto& entry : data["closedWindows"]) {
      bool same = entry.is_object() && entry.contains("snapshot") && closed_window_key(entry["snapshot"]) == key;
      if (!same) kept.push_back(std::move(entry));
    }
    // The id is chosen against the kept entries, so a record of the same window that was just
    // dropped does not block its own id.
    Json record{{"id", free_window_id(kept, at)}, {"label", label}, {"at", at}, {"snapshot", snapshot}};
    kept.insert(kept.begin(), std::move(record));
    cut(kept, kRecentClosedWindowsCap);
    data["closedWindows"] = std::move(kept);
  });
}

}  // namespace tovra
