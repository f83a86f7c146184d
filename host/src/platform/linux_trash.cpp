#include <gio/gio.h>

#include "platform/trash.h"

namespace tovra::platform {
namespace {

class GioTrash final : public Trash {
 public:
  Status move_to_trash(const std::string& absolute_path) override {
    g_autoptr(GFile) file = g_file_new_for_path(absolute_path.c_str());
    GError* error = nullptr;
    // GIO trashes the item named by the path, never the target of a link; where the volume has no
    // trash it fails (G_IO_ERROR_NOT_SUPPORTED) rather than deleting.
    if (g_file_trash(file, nullptr, &error)) return done();
    std::string text = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(text);
  }
};

}  // namespace

Trash& system_trash() {
  static GioTrash trash;
  return trash;
}

}  // namespace tovra::platform
