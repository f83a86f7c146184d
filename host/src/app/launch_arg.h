#pragma once
// Turns a command-line argument (a path, a "tovra2:" link or a file URL) into the launch file text.
#include <optional>
#include <string>

namespace tovra {

// The launch file: the path, or the path, "\n#" and the anchor; nothing when the path is missing.
std::optional<std::string> resolve_launch_arg(const std::string& arg, const std::string& base);
std::string absolute_from_base(const std::string& base, const std::string& path);
std::string join_path_anchor(const std::string& path, const std::string& anchor);
std::string percent_decode_plus(const std::string& text);

}  // namespace tovra
