/*
 * Exercises the commands that open windows and move tabs between them, against a FakeShell that
 * records events, moves and created windows. A transfer has two sides: the sender blocks with a
 * timeout while the payload waits under an id, and the receiving side takes it and confirms that
 * id, either from the shell's emit callback or from a second thread. Tabs for a new window travel
 * in its start instructions instead. The fixture joins one App to one shell, while the table tests
 * for dropped and detached tabs build a fresh pair for each case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/dispatcher.h"
#include "app/window_events.h"
#include "commands/windows.h"
#include "fake_shell.h"

namespace tovra {
namespace {

using namespace std::chrono_literals;

const OJson kPayload = OJson{{"type", "file-tab"}, {"tab", {{"path", "/d/a.md"}, {"dirty", true}, {"content", "x"}}}};

struct WindowCommandsTest : ::testing::Test {
  void SetUp() override {
    // The counter outlives a single test. Resetting it makes the first window opened here win-1,
    // whichever tests ran before.
    NEXT_WINDOW_NUMBER = 1;
    app.shell = &shell;
    shell.labels = {"main", "win-2"};
  }
  // The receiving page as boot() leaves it: it adopts what the event brings and confirms it.
  void page_subscribed(const std::string& label) {
    // The label check leaves events for other windows unconfirmed. The id comes from the event
    // itself, and confirming it is what lets the waiting sender return success.
    shell.on_emit = [this, label](const testing::FakeShell::Emitted& e) {
      if (e.label == label && e.event == "tovra2://adopt-tab") {
        adopted.push_back(e.payload["payload"]);
        ack_adopt_tab(app, label, e.payload["id"].get<std::uint64_t>());
      }
    };
  }
  // Counts by taking, which leaves the entries in place, so a test may call this repeatedly
  // without disturbing what waits.
  std::size_t pending_for(const std::string& label) { return take_adopt_tabs(app, label).size(); }

  App app;
  testing::FakeShell shell;
  std::vector<OJson> adopted;
};

TEST_F(WindowCommandsTest, NewWindowGetsItsStartInstructionsOnce) {
  ASSERT_TRUE(open_new_window(app, "/d/a.md").ok());
  EXPECT_TRUE(shell.moves.empty());
  EXPECT_EQ(take_window_init(app, "main"), nullptr);  // only the new window's own entry
  EXPECT_EQ(take_window_init(app, "win-1"), (Json{{"type", "open"}, {"path", "/d/a.md"}}));
  // The first take consumed the entry, so a page that asks again does not open the file twice.
  EXPECT_EQ(take_window_init(app, "win-1"), nullptr);
}

TEST_F(WindowCommandsTest, ListWindowsGivesTitlesAsText) {
  shell.titles["win-2"] = "<b>a.md</b> — Tovra2";
  const OJson list = list_windows(app);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], (OJson{{"label", "win-2"}, {"title", "<b>a.md</b> — Tovra2"}}));
}

TEST_F(WindowCommandsTest, SendTabRefusals) {
  struct Case {
    const char* to;
    const char* message_start;
  } cases[] = {
      {"main", "タブの移送に失敗しました: "},  // the caller's own window
      {"win-9", "ウィンドウが見つかりません: win-9"},
  };
  for (const auto& c : cases) {
    // Nothing confirms in this test, so the short timeout bounds the wait should a refusal not
    // come at once.
    auto sent = send_tab_to_window(app, "main", c.to, kPayload, 10ms);
    ASSERT_FALSE(sent.ok()) << c.to;
    // rfind with position 0 matches at the start of the text alone, which leaves the rest of the
    // message free to vary.
    EXPECT_EQ(sent.error().rfind(c.message_start, 0), 0u) << sent.error();
  }
  // A refused send leaves no trace: no event went out and no payload waits for the caller's
  // window.
  EXPECT_TRUE(shell.emitted.empty());
  EXPECT_EQ(pending_for("main"), 0u);
}

TEST_F(WindowCommandsTest, SendToASubscribedPageIsDeliveredUnchanged) {
  page_subscribed("win-2");
  ASSERT_TRUE(send_tab_to_window(app, "main", "win-2", kPayload, 1s).ok());
  EXPECT_EQ(shell.presented, (std::vector<std::string>{"win-2"}));
  ASSERT_EQ(adopted.size(), 1u);
  EXPECT_EQ(adopted[0], kPayload);
  // The confirmation removed the entry, so a later take cannot adopt the same tab again.
  EXPECT_EQ(pending_for("win-2"), 0u);
}

TEST_F(WindowCommandsTest, APageStillLoadingTakesTheTabsAfterSubscribing) {
  // The event reaches no listener; the page then subscribes, takes what waits and confirms it.
  std::thread page([this] {
    // The delay gives the sender time to register the payload. A page that looked too early would
    // find an empty list, confirm nothing and leave the sender to run into its 5 s timeout.
    std::this_thread::sleep_for(50ms);
    for (const auto& entry : take_adopt_tabs(app, "win-2")) {
      adopted.push_back(entry["payload"]);
      ack_adopt_tab(app, "win-2", entry["id"].get<std::uint64_t>());
    }
  });
  auto sent = send_tab_to_window(app, "main", "win-2", kPayload, 5s);
  // The page's thread fills adopted without a lock, so it has to be joined before the vector is
  // read.
  page.join();
  EXPECT_TRUE(sent.ok()) << sent.error();
  ASSERT_EQ(adopted.size(), 1u);
  EXPECT_EQ(adopted[0], kPayload);
}

TEST_F(WindowCommandsTest, UndeliveredTabsStayWithTheSender) {
  // Never taken: the sender is told so and the page cannot adopt them later.
  auto late = send_tab_to_window(app, "main", "win-2", kPayload, 20ms);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().rfind("タブの移送に失敗しました: ", 0), 0u);
  // The timeout withdrew the payload. Otherwise the tab could end up in both windows, since the
  // sender keeps it after a failure.
  EXPECT_EQ(pending_for("win-2"), 0u);
  // The id is read back from the recorded event to play a page that confirms too late. The answer
  // is false because the entry is gone.
  const auto id = shell.emitted.back().payload["id"].get<std::uint64_t>();
  EXPECT_FALSE(ack_adopt_tab(app, "win-2", id));

  // The window closes while the sender waits.
  std::thread closer([this] {
    std::this_thread::sleep_for(30ms);
    on_window_event(app, "win-2", WindowEvent::Destroyed);
  });
  auto gone = send_tab_to_window(app, "main", "win-2", kPayload, 5s);
  closer.join();
  ASSERT_FALSE(gone.ok());
  // This text differs from the timeout message above, which shows that the closing ended the wait
  // and not the 5 s limit.
  EXPECT_EQ(gone.error(), "ウィンドウが見つかりません: win-2");
}

TEST_F(WindowCommandsTest, ConfirmationsBelongToTheirWindow) {
  TabHandoffs& h = app.state.tab_handoffs;
  const auto a = h.offer("win-2", kPayload);
  const auto b = h.offer("win-2", OJson{{"type", "workspace"}});
  // The refused confirmation must leave both entries waiting, as the count on the next line shows.
  EXPECT_FALSE(h.confirm("win-5", a));  // another window cannot take it
  ASSERT_EQ(pending_for("win-2"), 2u);
  EXPECT_EQ(take_adopt_tabs(app, "win-2")[0]["id"], a);  // oldest first; taking removes nothing
  EXPECT_TRUE(h.confirm("win-2", a));
  EXPECT_FALSE(h.confirm("win-2", a));
  EXPECT_EQ(take_adopt_tabs(app, "win-2")[0]["id"], b);
  // The outcome of a confirmed handoff is kept until someone waits for it, so even a wait of 0 ms
  // reports delivery. The unconfirmed one times out, and that wait also withdraws it, which leaves
  // the list empty.
  EXPECT_EQ(h.wait(a, 0ms), HandoffOutcome::Delivered);
  EXPECT_EQ(h.wait(b, 0ms), HandoffOutcome::TimedOut);
  EXPECT_EQ(pending_for("win-2"), 0u);
}

TEST_F(WindowCommandsTest, DropTabAtCursor) {
  struct Case {
    const char* name;
    std::optional<ScreenPoint> pointer;
    // The label the shell reports beneath the pointer; nullopt stands for the desktop. A label
    // absent from the shell's list, such as win-7, leads to a new window too.
    std::optional<std::string> under;
    const char* action;  // nullptr: a failure
    const char* label;
    // Expected position of the new window, 80 left of the pointer and 12 above it: (500, 300)
    // gives (420, 288). From (30, 5) that would be (-50, -7), so both coordinates become 0.
    // nullopt means that no window is created.
    std::optional<std::pair<int, int>> placed;
  } cases[] = {
      {"own window: nothing moves", ScreenPoint{400, 300}, "main", "none", "main", std::nullopt},
      {"another window takes it", ScreenPoint{400, 300}, "win-2", "transferred", "win-2", std::nullopt},
      {"desktop: torn off just above-left of the pointer", ScreenPoint{500, 300}, std::nullopt, "detached", "win-1",
       std::pair{420, 288}},
      {"near the corner: clamped to 0", ScreenPoint{30, 5}, std::nullopt, "detached", "win-1", std::pair{0, 0}},
      {"the window under it vanished", ScreenPoint{500, 300}, "win-7", "detached", "win-1", std::pair{420, 288}},
      {"no pointer", std::nullopt, std::nullopt, nullptr, "", std::nullopt},
  };
  for (const auto& c : cases) {
    App fresh;
    testing::FakeShell s;
    fresh.shell = &s;
    s.labels = {"main", "win-2"};
    s.pointer = c.pointer;
    s.window_under_pointer = c.under;
    s.on_emit = [&](const testing::FakeShell::Emitted& e) {
      ack_adopt_tab(fresh, e.label, e.payload["id"].get<std::uint64_t>());
    };
    std::vector<Json> inits_taken;
    // Plays the new page asking for its start instructions. Without this the drop would wait for a
    // page that never takes the tabs and would fail at its timeout.
    s.on_create = [&](const WindowSettings& w) { inits_taken.push_back(take_window_init(fresh, w.label)); };
    NEXT_WINDOW_NUMBER = 1;
    auto got = drop_tab_at_cursor(fresh, "main", kPayload, 1s);
    // The failing case has to leave the loop here, because the code below builds a std::string
    // from action, which must not be null.
    if (!c.action) {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error(), "カーソル位置を取得できませんでした: no pointer");
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    EXPECT_EQ(to_json(*got), (OJson{{"action", c.action}, {"label", c.label}})) << c.name;
    if (c.placed) {
      ASSERT_EQ(s.moves.size(), 1u) << c.name;
      EXPECT_EQ(s.moves[0].second, *c.placed) << c.name;
      EXPECT_EQ(s.created[0].width, 1020) << c.name;
      // The start instructions are Json while the payload is OJson, so the expected value is
      // carried over through its text.
      EXPECT_EQ(inits_taken, (std::vector<Json>{{{"type", "adopt"}, {"payload", Json::parse(kPayload.dump())}}}))
          << c.name;
    } else {
      EXPECT_TRUE(s.created.empty()) << c.name;
    }
    // An event goes out just for a transfer to an existing window. A detached tab travels in the
    // start instructions, and a drop on its own window sends nothing.
    const bool sent = std::string(c.action) == "transferred";
    EXPECT_EQ(s.emitted.size(), sent ? 1u : 0u) << c.name;
  }
}

TEST_F(WindowCommandsTest, DetachedTabsAreLetGoOnlyOnceTheNewPageTookThem) {
  const Json adopt{{"type", "adopt"}, {"payload", Json::parse(kPayload.dump())}};
  struct Case {
    const char* name;
    bool page_takes;     // the new page loads and asks for its start instructions
    bool closed_early;   // the user closes the window before its page asked
    const char* error_start;  // nullptr: the label is answered
  } cases[] = {
      {"taken", true, false, nullptr},
      {"never taken: withdrawn", false, false, "タブの移送に失敗しました: "},
      {"closed before taking", false, true, "タブの移送に失敗しました: "},
  };
  for (const auto& c : cases) {
    App fresh;
    testing::FakeShell s;
    fresh.shell = &s;
    s.labels = {"main"};
    s.on_create = [&](const WindowSettings& w) {
      if (c.page_takes) take_window_init(fresh, w.label);
      if (c.closed_early) s.labels.pop_back();
    };
    NEXT_WINDOW_NUMBER = 1;
    // With an adopt instruction the call waits up to 60 ms for the page to take it. In the first
    // case on_create has already done so.
    auto got = open_secondary_window(fresh, adopt, {}, 60ms);
    if (!c.error_start) {
      ASSERT_TRUE(got.ok()) << c.name;
      EXPECT_EQ(*got, "win-1");
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().rfind(c.error_start, 0), 0u) << got.error();
    }
    // Nothing is left for a late page to adopt a second time.
    EXPECT_EQ(take_window_init(fresh, "win-1"), nullptr) << c.name;
  }
  // Windows that carry no tabs do not wait for their page.
  App fresh;
  testing::FakeShell s;
  fresh.shell = &s;
  // No page takes anything here, yet the call succeeds, and the instructions are still there for
  // the page afterwards.
  auto session = open_secondary_window(fresh, Json{{"type", "session"}, {"snapshot", Json::object()}}, {}, 60ms);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(take_window_init(fresh, *session)["type"], "session");
}

// Keeps answers and errors apart, so a test can tell a command that resolved with null or false
// from one that was rejected.
struct Recorder : Responder {
  void resolve(const OJson& v) override { answers.push_back(v); }
  void reject(const std::string& m) override { errors.push_back(m); }
  std::vector<OJson> answers;
  std::vector<std::string> errors;
};

TEST_F(WindowCommandsTest, TableRowsTakeTheCallersLabelAndCheckArguments) {
  // Sends a command through the dispatcher as a page would, with the caller's label beside the
  // arguments and not among them. The tests read the recorder right after this returns, so the
  // commands used here have to answer before then.
  auto call = [this](const std::string& command, OJson args, const std::string& from) {
    Call c;
    c.command = command;
    c.args = std::move(args);
    c.window_label = from;
    auto rec = std::make_shared<Recorder>();
    c.responder = rec;
    EXPECT_TRUE(invoke_dispatcher(app, std::move(c))) << command;
    return rec;
  };
  auto opened = call("open_secondary_window", OJson{{"x", 10}, {"y", nullptr}, {"height", 500}}, "main");
  // A null y counts as not given, and x alone is no position. The window therefore opens without a
  // move, while the height still applies.
  ASSERT_EQ(opened->answers, (std::vector<OJson>{"win-1"}));
  EXPECT_TRUE(shell.moves.empty());  // y absent: the shell places it
  EXPECT_EQ(shell.created.back().height, 500);
  EXPECT_EQ(call("take_window_init", OJson::object(), "win-1")->answers, (std::vector<OJson>{nullptr}));

  auto bad = call("open_secondary_window", OJson{{"x", "10"}}, "main");
  // A text is not converted into a number, even when it holds digits. The error names the
  // offending argument.
  ASSERT_EQ(bad->errors.size(), 1u);
  EXPECT_NE(bad->errors[0].find("`x`"), std::string::npos);

  // The target equals the caller's label, so the refusal shows that the row passes on the calling
  // window as the sender.
  auto own = call("send_tab_to_window", OJson{{"label", "win-1"}, {"payload", kPayload}}, "win-1");
  ASSERT_EQ(own->errors.size(), 1u);
  EXPECT_EQ(own->errors[0].rfind("タブの移送に失敗しました: ", 0), 0u);
  EXPECT_TRUE(call("take_adopt_tabs", OJson::object(), "win-1")->answers[0].empty());
  // Confirming an unknown id is answered with false and not treated as an error.
  auto acked = call("ack_adopt_tab", OJson::parse(R"({"id": 99})"), "win-1");
  EXPECT_EQ(acked->answers, (std::vector<OJson>{false})) << (acked->errors.empty() ? "" : acked->errors[0]);
}

}  // namespace
}  // namespace tovra
