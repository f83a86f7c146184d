#pragma once
// Reading and writing a document must never block on, or write into, something that only looks
// like a file: a named pipe, a device or a folder.
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tovra {

// Nothing for a regular file; else the detail text that follows "path: " in the refusal.
std::optional<std::string> not_regular_file_detail(const struct stat& st);

}  // namespace tovra
