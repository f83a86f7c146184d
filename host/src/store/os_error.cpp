/*
 * Builds failure text from an errno value, optionally led by a path.
 */
#include "store/os_error.h"

#include <cstring>

namespace tovra {

std::string os_error_text(int err) {
  const char* desc = strerrordesc_np(err);
  // The description is null for an unknown number, which std::string cannot take.
  std::string text = desc ? desc : "Unknown error";
  return text + " (os error " + std::to_string(err) + ")";
}

std::string io_error_with_path(const std::string& path, int err) { return path + ": " + os_error_text(err); }

}  // namespace tovra
