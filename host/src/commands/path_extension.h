#pragma once
// The extension by which commands decide what kind of file a path names.
#include <string>

namespace tovra {

// The text after the last "." of the last path component, lower-cased; empty when the name has no
// dot or its only dot is the first character. Only ASCII letters and the Kelvin sign (the one other
// character whose lower case is ASCII) are lower-cased: every list the result is compared with is
// ASCII, so other characters can never match in either case and are kept as they are.
std::string lower_extension(const std::string& path);

}  // namespace tovra
