#pragma once
// Tab groups saved under a name for later (savedgroups.json), shared by all windows. The page never
// writes the whole list: it asks for one group to be put in or taken out under SavedGroupsLock.
#include <string>

#include "app/app.h"
#include "base/json.h"
#include "base/result.h"

namespace tovra {

// The stored groups as they are (any entries); an empty list when the file is missing or broken.
Json load_saved_groups();
// The answer of every command: {v: 1, groups} as the list now stands. Loading gives each group
// without a usable id one ("sg-" and 8 random characters) and writes the list with them.
Result<OJson> saved_groups_load(App& app);
// Replaces the first group with the same id in place, or appends; a group without an id is refused.
Result<OJson> saved_groups_upsert(App& app, const Json& group);
// Removes every group with the id; when none had it the file is left untouched.
Result<OJson> saved_groups_remove(App& app, const std::string& id);

}  // namespace tovra
