/*
 * Opens windows and moves tabs between them, telling the sender whether the receiving page took
 * the tabs. A window that already exists gets them through app.state.tab_handoffs: offered,
 * announced by an event, then confirmed by id through ack_adopt_tab. A new window finds them in
 * app.state.init_payloads, where their removal by take_window_init counts as the confirmation.
 * drop_tab_at_cursor picks between these two routes by what lies under the pointer.
 */
#include "commands/windows.h"

#include <algorithm>
#include <thread>

namespace tovra {
namespace {

constexpr const char* kAdoptTabEvent = "tovra2://adopt-tab";

OJson pending_entry(std::uint64_t id, const OJson& payload) { return OJson{{"id", id}, {"payload", payload}}; }

// Offers the payload to the window, rings its page and waits for the confirmation.
HandoffOutcome hand_over(App& app, const std::string& label, const OJson& payload, std::chrono::milliseconds timeout) {
  app.shell->present_window(label);
  // Offered before the event goes out: the event needs the id, and a page that subscribes too late
  // for it can still find the payload through take_adopt_tabs.
  const std::uint64_t id = app.state.tab_handoffs.offer(label, payload);
  app.shell->emit_to(label, kAdoptTabEvent, pending_entry(id, payload));
  return app.state.tab_handoffs.wait(id, timeout);
}

std::string not_found(const std::string& label) { return "ウィンドウが見つかりません: " + label; }
std::string transfer_failed(const std::string& why) { return "タブの移送に失敗しました: " + why; }

constexpr const char* kNotTaken = "the window did not take the tabs in time";

// The object test comes first because value() throws on other JSON types. A missing "type" gives
// null, which does not equal "adopt".
bool carries_tabs(const Json& init) { return init.is_object() && init.value("type", Json()) == "adopt"; }

bool init_waiting(App& app, const std::string& label) {
  return app.state.init_payloads.with([&](auto& m) { return m.count(label) == 1; });
}

// The new page asks for its start instructions once it has loaded; until then they wait. When it
// never asks, they are withdrawn, so the tabs stay only with the sender.
HandoffOutcome wait_for_init_taken(App& app, const std::string& label, std::chrono::milliseconds timeout) {
  constexpr auto kPoll = std::chrono::milliseconds(25);
  const auto until = std::chrono::steady_clock::now() + timeout;
  HandoffOutcome outcome = HandoffOutcome::TimedOut;
  for (;;) {
    // Looked at before the window and the deadline, so a page that took its tabs and then closed
    // still counts as delivered, and even a zero timeout gets one look.
    if (!init_waiting(app, label)) return HandoffOutcome::Delivered;
    if (!app.shell->has_window(label)) {
      outcome = HandoffOutcome::WindowGone;
      break;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(kPoll);
  }
  // The erase settles the race with take_window_init: removing 1 entry means the page can no
  // longer get the tabs, removing 0 means it already has them.
  const bool withdrawn = app.state.init_payloads.with([&](auto& m) { return m.erase(label) == 1; });
  return withdrawn ? outcome : HandoffOutcome::Delivered;  // taken at the last moment
}

}  // namespace

Result<std::string> open_secondary_window(App& app, const Json& init, const WindowPlacement& placement,
                                          std::chrono::milliseconds timeout) {
  auto label = open_app_window(app, init, placement);
  // Without tabs nothing can be lost, so the label is returned without waiting for the page.
  if (!label || !carries_tabs(init)) return label;
  switch (wait_for_init_taken(app, *label, timeout)) {
    case HandoffOutcome::Delivered: return label;
    case HandoffOutcome::WindowGone: return fail(transfer_failed("the new window was closed before it took the tabs"));
    case HandoffOutcome::TimedOut: break;
  }
  return fail(transfer_failed(kNotTaken));
}

Status open_new_window(App& app, const std::string& path) {
  auto label = open_app_window(app, Json{{"type", "open"}, {"path", path}}, {});
  if (!label) return fail(label.error());
  return done();
}

// Finding, moving out and erasing happen inside one with() call, so a second request gets null.
// The erase is also what wait_for_init_taken polls for, so it must not be dropped or delayed.
Json take_window_init(App& app, const std::string& caller) {
  return app.state.init_payloads.with([&](auto& m) -> Json {
    auto it = m.find(caller);
    if (it == m.end()) return nullptr;
    Json init = std::move(it->second);
    m.erase(it);
    return init;
  });
}

OJson list_windows(App& app) {
  OJson out = OJson::array();
  for (const auto& w : app.shell->windows()) out.push_back(OJson{{"label", w.label}, {"title", w.title}});
  return out;
}

Status send_tab_to_window(App& app, const std::string& caller, const std::string& label, const OJson& payload,
                          std::chrono::milliseconds timeout) {
  // Adopting its own tabs would leave the window with duplicates it then removes: both copies gone.
  if (label == caller) return fail(transfer_failed("the tabs are already in this window"));
  if (!app.shell->has_window(label)) return fail(not_found(label));
  switch (hand_over(app, label, payload, timeout)) {
    case HandoffOutcome::Delivered: return done();
    case HandoffOutcome::WindowGone: return fail(not_found(label));
    case HandoffOutcome::TimedOut: break;
  }
  return fail(transfer_failed(kNotTaken));
}

OJson to_json(const DropOutcome& d) { return OJson{{"action", d.action}, {"label", d.label}}; }

Result<DropOutcome> drop_tab_at_cursor(App& app, const std::string& caller, const OJson& payload,
                                       std::chrono::milliseconds timeout) {
  auto pointer = app.shell->pointer_position();
  if (!pointer) return fail("カーソル位置を取得できませんでした: " + pointer.error());
  const std::optional<std::string> under = app.shell->window_at(pointer->x, pointer->y);
  // Released over its own window: nothing is sent and the tabs stay where they are.
  if (under && *under == caller) return DropOutcome{"none", caller};
  if (under && app.shell->has_window(*under)) {
    switch (hand_over(app, *under, payload, timeout)) {
      case HandoffOutcome::Delivered: return DropOutcome{"transferred", *under};
      case HandoffOutcome::WindowGone: break;  // closed meanwhile: tear the tabs off instead
      // The window still exists but did not confirm, so the drop fails and no new window is
      // opened; the sender keeps its tabs.
      case HandoffOutcome::TimedOut: return fail(transfer_failed(kNotTaken));
    }
  }
  WindowPlacement at;
  // Shifts the new window left and up from the pointer, but not below 0: a pointer at (500, 300)
  // gives (420, 288), one at (50, 5) gives (0, 0).
  at.x = std::max(pointer->x - 80, 0);
  at.y = std::max(pointer->y - 12, 0);
  auto label = open_secondary_window(app, Json{{"type", "adopt"}, {"payload", payload}}, at, timeout);
  if (!label) return fail(label.error());
  return DropOutcome{"detached", *label};
}

// Only lists the payloads; an entry stays pending until ack_adopt_tab confirms its id, so the page
// has to acknowledge each one it adopts.
OJson take_adopt_tabs(App& app, const std::string& caller) {
  OJson out = OJson::array();
  for (const auto& p : app.state.tab_handoffs.pending(caller)) out.push_back(pending_entry(p.id, p.payload));
  return out;
}

bool ack_adopt_tab(App& app, const std::string& caller, std::uint64_t id) {
  return app.state.tab_handoffs.confirm(caller, id);
}

}  // namespace tovra
