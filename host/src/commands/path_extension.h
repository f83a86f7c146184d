#pragma once
// The extension by which commands decide what kind of file a path names.
#include <string>

namespace tovra {

// The text after the last "." of the last path component, as UTF-8 and lower-cased with the full
// Unicode mapping; empty when the name has no dot or its only dot is the first character.
std::string lower_extension(const std::string& path);

}  // namespace tovra
