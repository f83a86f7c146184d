#include "store/file_kind.h"

#include <cerrno>

#include "store/os_error.h"

namespace tovra {

std::optional<std::string> not_regular_file_detail(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return std::nullopt;
  // A folder gets the text the system itself gives when one is opened for writing.
  if (S_ISDIR(st.st_mode)) return os_error_text(EISDIR);
  return std::string("not a regular file");
}

}  // namespace tovra
