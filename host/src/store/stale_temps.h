#pragma once
// Temporary files that a save interrupted by a crash or a kill left behind. Whole-file writes put
// their bytes in "." NAME "." 16 hex digits ".tmp" beside the target before renaming it into
// place; a process that ends in between leaves that file. Only files of exactly that pattern,
// regular, owned by this user and untouched for over a minute are taken for ours and removed: a
// save still writing is younger, and anything else in the folder is the user's.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The temporaries of the document called name in folder (the next save of that document).
void remove_stale_temporaries_of(const std::string& folder, const std::string& name);
// Every temporary of the pattern in folder, whatever its target (the configuration folder at start).
void remove_stale_temporaries_in(const std::string& folder);

// The temporaries in the folder open as folder_fd whose target (as the temporary's name keeps it)
// passes ours; no path is followed to reach them.
void remove_stale_temporaries_at(int folder_fd, const std::function<bool(std::string_view target)>& ours);

// Whether entry is a temporary of the pattern; of_name empty means for any target.
bool is_own_temporary_name(std::string_view entry, std::string_view of_name);
// The target's name as a temporary of the pattern keeps it (at most its first 200 bytes).
std::optional<std::string_view> temporary_target(std::string_view entry);

}  // namespace tovra
