#pragma once
#include <string>

namespace tovra {
// The system's text for errno, then " (os error N)"; the same in every locale.
std::string os_error_text(int err);
}  // namespace tovra
