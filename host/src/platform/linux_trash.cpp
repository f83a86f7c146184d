#include <gio/gio.h>

#include "platform/trash.h"

namespace tovra::platform {
namespace {

// GIO words its failures in the desktop's language, mostly English: the user reads why in the
// program's own words, and GIO's text only where no reason of ours fits.
std::string trash_failure_text(const GError* error) {
  if (!error) return "原因不明";
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NOT_SUPPORTED: return "この場所ではごみ箱を使えません";
      case G_IO_ERROR_PERMISSION_DENIED: return "アクセスが拒否されました";
      case G_IO_ERROR_NOT_FOUND: return "項目が見つかりません";
      case G_IO_ERROR_NO_SPACE: return "空き容量が足りません";
      case G_IO_ERROR_READ_ONLY: return "読み取り専用の場所です";
      case G_IO_ERROR_BUSY: return "使用中です";
      default: break;
    }
  }
  return error->message ? error->message : "原因不明";
}

class GioTrash final : public Trash {
 public:
  Status move_to_trash(const std::string& absolute_path) override {
    g_autoptr(GFile) file = g_file_new_for_path(absolute_path.c_str());
    GError* error = nullptr;
    // GIO trashes the item named by the path, never the target of a link; where the volume has no
    // trash it fails (G_IO_ERROR_NOT_SUPPORTED) rather than deleting.
    if (g_file_trash(file, nullptr, &error)) return done();
    std::string text = trash_failure_text(error);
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
