#pragma once
#include <string>

namespace tovra {
// The system's text for errno, then " (os error N)"; the same in every locale.
std::string os_error_text(int err);
// A failure on one file or folder: the path, ": " and the system's text for err.
std::string io_error_with_path(const std::string& path, int err);
}  // namespace tovra
