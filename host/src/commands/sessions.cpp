#include "commands/sessions.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "store/config_store.h"
#include "store/file_write.h"
#include "store/session_file.h"

namespace tovra {

std::atomic<std::uint64_t> LAST_SESSION_BACKUP{0};

namespace {

constexpr std::uint64_t kRotationSpacingSeconds = 899;  // rotate when the last one is further back

// Taken while the store is locked, so the numbers follow the order of the copies.
std::atomic<std::uint64_t> g_copies_taken{0};
// Held across the rotation and the write, so two saves never interleave on disk.
std::mutex g_session_file_mutex;
std::uint64_t g_copy_on_disk = 0;  // under g_session_file_mutex

bool rotation_due(std::uint64_t now) {
  const std::uint64_t last = LAST_SESSION_BACKUP.load();
  const std::uint64_t since = now > last ? now - last : 0;
  return last == 0 || since > kRotationSpacingSeconds;
}

}  // namespace

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

Status save_session(App& app, const UnixSecondsClock& now) {
  auto [copy, number] = app.state.session_store.with([](Json& store) {
    return std::pair<Json, std::uint64_t>{store, ++g_copies_taken};
  });
  auto path = config_file_path("session.json");
  if (!path) return fail(path.error());
  const std::string text = to_stored_json(copy);
  const std::uint64_t seconds = now();

  std::lock_guard<std::mutex> hold(g_session_file_mutex);
  // A save that copied the store later has already written; this older copy must not replace it.
  if (number <= g_copy_on_disk) return done();
  if (rotation_due(seconds) && rotate_session_backups(*path)) LAST_SESSION_BACKUP = seconds;
  Status written = replace_file_contents(path->string(), text);
  if (!written) return fail("セッション保存に失敗: " + written.error());
  g_copy_on_disk = number;
  return done();
}

Status session_update(App& app, const std::string& label, const Json& snapshot, const UnixSecondsClock& now) {
  app.state.session_store.with([&](Json& store) { store[label] = snapshot; });
  return save_session(app, now);
}

Status session_remove(App& app, const std::string& label, const UnixSecondsClock& now) {
  app.state.session_store.with([&](Json& store) { store.erase(label); });
  return save_session(app, now);
}

Json session_load() {
  auto path = config_file_path("session.json");
  if (!path) return nullptr;
  auto saved = read_saved_sessions(*path);
  return saved ? std::move(*saved) : Json(nullptr);
}

void session_cleanup_after_destroy(App& app, const std::string& label) {
  if (app.shell->has_window(label)) return;
  app.state.session_store.with([&](Json& store) { store.erase(label); });
  (void)save_session(app);
}

}  // namespace tovra
