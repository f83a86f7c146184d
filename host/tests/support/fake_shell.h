/*
 * Implements Shell in memory, with no display. Queries answer from public fields that a test fills
 * beforehand, and commands append to public lists that it reads afterwards. on_create and on_emit
 * let the test react as a page would, in the middle of the call. Because deferred work runs inside
 * the call that schedules it, its effects are already recorded when that call returns.
 */
#pragma once
// A shell that records what the native host asked of it; tasks and timers run at once.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.h"

namespace tovra::testing {

class FakeShell : public Shell {
 public:
  struct Emitted {
    std::string label, event;
    OJson payload;
  };

  std::vector<WindowInfo> windows() override {
    std::vector<WindowInfo> out;
    for (const auto& l : labels) {
      auto t = titles.find(l);
      out.push_back({l, t == titles.end() ? "Tovra2" : t->second});
    }
    return out;
  }
  bool has_window(const std::string& label) override {
    for (const auto& l : labels) if (l == label) return true;
    return false;
  }
  Status create_window(const WindowSettings& s) override {
    // A refused window leaves no trace: neither labels nor created changes, and on_create is not
    // run.
    if (fail_create) return fail("no display");
    // The label is added before on_create runs, so the callback already finds the window through
    // has_window.
    labels.push_back(s.label);
    created.push_back(s);
    if (on_create) on_create(s);
    return done();
  }
  void move_window(const std::string& label, int x, int y) override { moves.push_back({label, {x, y}}); }
  void present_window(const std::string& label) override { presented.push_back(label); }
  void focus_window(const std::string& label) override { focused.push_back(label); }
  std::optional<WindowGeometry> geometry(const std::string& label) override {
    auto it = geometries.find(label);
    // A window listed in labels still has no geometry until the test gives it one.
    if (it == geometries.end()) return std::nullopt;
    return it->second;
  }
  std::vector<WorkArea> work_areas() override { return areas; }
  void set_window_rect(const std::string& label, const Rect& r) override { rects.push_back({label, r}); }
  Result<ScreenPoint> pointer_position() override {
    if (!pointer) return fail("no pointer");
    return *pointer;
  }
  std::optional<std::string> window_at(int x, int y) override {
    // The answer is the same for any point; the point asked about is kept for the test to check.
    asked_at.push_back({x, y});
    return window_under_pointer;
  }
  void emit_to(const std::string& label, const std::string& event, const OJson& payload) override {
    emitted.push_back({label, event, payload});
    // The event is recorded before the callback sees it. The reference points into emitted and
    // holds only until the next event is added, so a callback that causes one must copy what it
    // needs first.
    if (on_emit) on_emit(emitted.back());
  }
  void run_on_ui_later(unsigned delay_ms, std::function<void()> fn) override {
    // The delay is noted but not waited for, and fn has finished when this returns.
    delays.push_back(delay_ms);
    fn();
  }
  void spawn_task(std::function<void()> fn) override {
    ++tasks;
    fn();
  }

  std::vector<std::string> labels;
  bool fail_create = false;
  std::vector<WindowSettings> created;
  std::vector<std::pair<std::string, std::pair<int, int>>> moves;
  std::vector<std::string> presented, focused;
  std::map<std::string, WindowGeometry> geometries;
  std::vector<WorkArea> areas;
  std::vector<std::pair<std::string, Rect>> rects;
  std::vector<Emitted> emitted;
  std::function<void(const Emitted&)> on_emit;  // plays the receiving page
  std::function<void(const WindowSettings&)> on_create;  // plays a new window's page
  std::map<std::string, std::string> titles;
  // Empty makes pointer_position fail, as if there were no pointer.
  std::optional<ScreenPoint> pointer;
  std::optional<std::string> window_under_pointer;
  std::vector<std::pair<int, int>> asked_at;
  std::vector<unsigned> delays;
  int tasks = 0;
};

}  // namespace tovra::testing
