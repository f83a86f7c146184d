#include <gio/gunixmounts.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/drives.h"

namespace tovra::platform {
namespace {

bool is_under(std::string_view path, std::string_view folder) {
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// GLib knows the system's file system types and well-known paths; these folders hold kernel
// interfaces, boot files, snap images and the runtime state of services on top of that.
// Removable media that udisks mounts live under /run/media and stay.
bool is_system_path(std::string_view path) {
  static constexpr std::array<std::string_view, 8> kSystem{"/proc", "/sys", "/dev", "/run",
                                                           "/snap", "/boot", "/efi", "/var/lib"};
  if (is_under(path, "/run/media") && path != "/run/media") return false;
  return std::any_of(kSystem.begin(), kSystem.end(), [&](std::string_view s) { return is_under(path, s); });
}

bool is_folder(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> list_drives() {
  std::vector<std::string> roots;
  GList* mounts = g_unix_mounts_get(nullptr);
  for (GList* m = mounts; m; m = m->next) {
    auto* entry = static_cast<GUnixMountEntry*>(m->data);
    const char* path = g_unix_mount_get_mount_path(entry);
    if (!path || path[0] != '/' || std::string_view(path) == "/") continue;
    if (g_unix_mount_is_system_internal(entry) || is_system_path(path) || !is_folder(path)) continue;
    roots.emplace_back(path);
  }
  g_list_free_full(mounts, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));

  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  if (is_folder("/")) roots.insert(roots.begin(), "/");
  return roots;
}

}  // namespace tovra::platform
