/*
 * Joins GLib's per-user base folders with the program's identifier; the folders themselves are not
 * created here.
 */
#include <glib.h>

#include "base/identity.h"
#include "platform/known_folders.h"

namespace tovra::platform {
namespace {

// An empty base would yield a relative path, resolved against the working folder, so it fails
// instead.
Result<std::filesystem::path> under(const char* base) {
  if (!base || !*base) return fail("no home folder");
  return std::filesystem::path(base) / kIdentifier;
}

}  // namespace

Result<std::filesystem::path> config_root() { return under(g_get_user_config_dir()); }
Result<std::filesystem::path> local_data_root() { return under(g_get_user_data_dir()); }
Result<std::filesystem::path> cache_root() { return under(g_get_user_cache_dir()); }

}  // namespace tovra::platform
