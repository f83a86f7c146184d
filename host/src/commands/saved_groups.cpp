#include "commands/saved_groups.h"

#include <mutex>

#include "base/random_token.h"
#include "store/config_store.h"

namespace tovra {
namespace {

constexpr const char* kSavedGroupsFile = "savedgroups.json";
constexpr const char* kSavedGroupsLabel = "タブグループ";

OJson answer(const Json& groups) { return OJson{{"v", 1}, {"groups", OJson::parse(groups.dump())}}; }

Status save_saved_groups(const Json& groups) {
  return write_config_json(kSavedGroupsFile, Json{{"v", 1}, {"groups", groups}}, kSavedGroupsLabel);
}

// A group written by hand may lack an id, and one given afresh at every reading could neither be
// opened nor removed by it: such a group gets an id of its own, kept in the file.
bool give_missing_ids(Json& groups) {
  bool given = false;
  for (auto& entry : groups) {
    if (!entry.is_object() || json_id(entry)) continue;
    const std::string token = random_token();
    if (token.empty()) continue;
    entry["id"] = "sg-" + token.substr(0, 8);
    given = true;
  }
  return given;
}

}  // namespace

Json load_saved_groups() {
  Json data = read_config_json(kSavedGroupsFile);
  if (!data.is_object()) return Json::array();
  auto it = data.find("groups");
  return it != data.end() && it->is_array() ? *it : Json::array();
}

Result<OJson> saved_groups_load(App& app) {
  std::lock_guard<std::mutex> hold(app.state.saved_groups_lock);
  Json groups = load_saved_groups();
  // Unwritten, the new ids would change at the next reading; the list is still answered.
  if (give_missing_ids(groups)) (void)save_saved_groups(groups);
  return answer(groups);
}

Result<OJson> saved_groups_upsert(App& app, const Json& group) {
  auto id = json_id(group);
  if (!id) return fail("タブグループに id がありません");
  std::lock_guard<std::mutex> hold(app.state.saved_groups_lock);
  Json groups = load_saved_groups();
  bool replaced = false;
  for (auto& entry : groups) {
    if (json_id(entry) == id) {
      entry = group;
      replaced = true;
      break;
    }
  }
  if (!replaced) groups.push_back(group);
  auto saved = save_saved_groups(groups);
  if (!saved) return fail(saved.error());
  return answer(groups);
}

Result<OJson> saved_groups_remove(App& app, const std::string& id) {
  std::lock_guard<std::mutex> hold(app.state.saved_groups_lock);
  Json groups = load_saved_groups();
  Json kept = Json::array();
  for (auto& entry : groups) {
    if (json_id(entry) != id) kept.push_back(std::move(entry));
  }
  if (kept.size() == groups.size()) return answer(kept);
  auto saved = save_saved_groups(kept);
  if (!saved) return fail(saved.error());
  return answer(kept);
}

}  // namespace tovra
