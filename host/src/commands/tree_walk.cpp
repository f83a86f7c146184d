#include "commands/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tovra::walk_detail {

std::optional<bool> is_real_folder(int dir_fd, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;  // a link, even to a folder, is a file here
  struct stat st {};
  if (fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return S_ISDIR(st.st_mode);
}

}  // namespace tovra::walk_detail
