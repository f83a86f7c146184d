#pragma once
// Finds the `claude` tool on PATH. Only absolute entries are searched, so a tool planted in a
// document's folder (an empty or "." entry) is never started.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

inline constexpr const char* kToolName = "claude";

// The entries of a PATH value, in order, split at ":".
std::vector<std::string> split_path_list(std::string_view value);
// An absolute entry none of whose components begins with "×＿".
bool path_entry_ok(std::string_view entry);
// The absolute path of the first executable regular file named "claude" in an acceptable entry.
std::optional<std::string> find_claude(const std::optional<std::string>& path_value);
// The same over the process's own PATH.
std::optional<std::string> find_claude_on_path();

}  // namespace tovra
