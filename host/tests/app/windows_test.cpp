/*
 * Exercises the life of the program's windows against a fake shell that records what it is asked
 * to do instead of opening anything. Saved sessions set the number for the next window, opening a
 * window stores its start payload under its label, and later starts of the program hand their
 * documents to a window that is already open. Documents wait in a queue per window until its page
 * listens. The fitting of windows to monitors is tested as plain arithmetic on rectangles.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/app_setup.h"
#include "app/fit_to_monitor.h"
#include "app/launch_requests.h"
#include "app/second_instance.h"
#include "app/window_events.h"
#include "app/windows.h"
#include "fake_shell.h"

namespace tovra {
namespace {

// The window counter is a global that outlives a test, so it is set back to 1 here; otherwise the
// labels expected below would depend on which tests ran before.
struct WindowsTest : ::testing::Test {
  void SetUp() override {
    NEXT_WINDOW_NUMBER = 1;
    app.shell = &shell;
    shell.labels = {"main"};
  }
  App app;
  testing::FakeShell shell;
};

// The next number is one above the highest usable "win-" number: 3 and 12 give 13, and "007" is
// read as 7. Labels without a usable number are still stored and counted. Text that is not exactly
// one JSON object, because of a missing brace, trailing text or a byte order mark, stores nothing
// and leaves the counter at 1.
TEST_F(WindowsTest, NumbersFollowTheSavedSessions) {
  struct Case {
    const char* session_json;
    std::uint64_t next;
    std::size_t stored;
  } cases[] = {
      {R"({"main":{},"win-3":{},"win-12":{}})", 13, 3},
      {R"({"win-x":{},"win-":{},"main":1})", 1, 3},
      {R"({"win-007":{}})", 8, 1},
      {R"({"win-18446744073709551615":{},"win-2":{}})", 3, 2},  // the maximum cannot be followed
      {R"({"win-99999999999999999999":{}})", 1, 1},             // does not fit in 64 bits
      {"", 1, 0},
      {"[1,2]", 1, 0},
      {R"({"main":{})", 1, 0},
      {R"({"main":{}} x)", 1, 0},
      {"\xEF\xBB\xBF{\"win-4\":{}}", 1, 0},
  };
  for (const auto& c : cases) {
    NEXT_WINDOW_NUMBER = 1;
    App fresh;
    fresh.shell = &shell;
    load_saved_sessions(fresh, c.session_json);
    EXPECT_EQ(NEXT_WINDOW_NUMBER.load(), c.next) << c.session_json;
    EXPECT_EQ(fresh.state.session_store.with([](Json& j) { return j.size(); }), c.stored) << c.session_json;
  }
}

TEST_F(WindowsTest, LaterDuplicateLabelWins) {
  load_saved_sessions(app, R"({"main":{"a":1},"main":{"a":2}})");
  EXPECT_EQ(app.state.session_store.with([](Json& j) { return j["main"]["a"].get<int>(); }), 2);
}

// The counter's value goes into the label and is then raised, so starting at 8 gives win-8 and
// win-9. A window without instructions still gets an entry holding null, which differs from having
// no entry. With no size asked for, the default width of 1020 is used.
TEST_F(WindowsTest, OpenAppWindowNumbersStoresInitAndFocuses) {
  NEXT_WINDOW_NUMBER = 8;
  auto first = open_app_window(app, Json{{"path", "/a.md"}}, {});
  auto second = open_app_window(app, nullptr, {});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, "win-8");
  EXPECT_EQ(*second, "win-9");
  EXPECT_EQ(app.state.init_payloads.with([](auto& m) { return m.at("win-8")["path"].template get<std::string>(); }), "/a.md");
  EXPECT_TRUE(app.state.init_payloads.with([](auto& m) { return m.count("win-9") == 1 && m.at("win-9").is_null(); }));
  EXPECT_EQ(shell.focused, (std::vector<std::string>{"win-8", "win-9"}));
  EXPECT_EQ(shell.created[0].width, 1020);
  EXPECT_EQ(shell.created[0].min_height, 360);
}

// A lone x is not enough to place a window, so nothing is moved. Fractions are cut towards zero,
// which takes -12.7 to -12 and not to -13.
TEST_F(WindowsTest, MovesOnlyWhenBothCoordinatesAreGiven) {
  open_app_window(app, nullptr, {.x = 10.0});
  EXPECT_TRUE(shell.moves.empty());
  open_app_window(app, nullptr, {.x = -12.7, .y = 3.9, .width = 600.0, .height = 400.0});
  ASSERT_EQ(shell.moves.size(), 1u);
  EXPECT_EQ(shell.moves[0].second, (std::pair<int, int>{-12, 3}));
  EXPECT_EQ(shell.created.back().width, 600);
}

// The default size of 1020 by 780 has to be used in the placement too, or the window would hang
// over the edge. On the first monitor x is at most 1600 - 1020 = 580 and y at most 1000 - 780 =
// 220; on the second the limits are 2880 - 1020 = 1860 and 800 - 780 = 20.
TEST_F(WindowsTest, AWindowPlacedWithoutASizeFitsItsMonitorWithTheDefaultSize) {
  shell.areas = {WorkArea{Rect{0, 0, 1600, 1000}, 1}, WorkArea{Rect{1600, 0, 2880, 800}, 1}};
  const struct {
    const char* name;
    WindowPlacement wanted;
    std::pair<int, int> moved_to;
    double width, height;
  } cases[] = {
      {"near the right edge", {.x = 1500.0, .y = 100.0}, {580, 100}, 1020, 780},
      {"near the bottom", {.x = 100.0, .y = 900.0}, {100, 220}, 1020, 780},
      {"on a smaller monitor", {.x = 2800.0, .y = 700.0}, {1860, 20}, 1020, 780},
      {"with its own size", {.x = 1500.0, .y = 100.0, .width = 600.0, .height = 400.0}, {1000, 100}, 600, 400},
  };
  for (const auto& c : cases) {
    shell.moves.clear();
    ASSERT_TRUE(open_app_window(app, nullptr, c.wanted).ok()) << c.name;
    ASSERT_EQ(shell.moves.size(), 1u) << c.name;
    EXPECT_EQ(shell.moves[0].second, c.moved_to) << c.name;
    EXPECT_EQ(shell.created.back().width, c.width) << c.name;
    EXPECT_EQ(shell.created.back().height, c.height) << c.name;
  }
}

// The payload stored for the label has to go again when the shell fails, since no page will come
// to fetch it.
TEST_F(WindowsTest, FailedCreationLeavesNoStartInstructions) {
  shell.fail_create = true;
  auto label = open_app_window(app, Json{{"path", "/a.md"}}, {});
  ASSERT_FALSE(label.ok());
  // Searching backwards from position 0 can match at the start alone, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(label.error().rfind("ウィンドウを作成できませんでした: ", 0), 0u);
  EXPECT_TRUE(app.state.init_payloads.with([](auto& m) { return m.empty(); }));
  EXPECT_EQ(NEXT_WINDOW_NUMBER.load(), 2u);  // the number stays used
}

// Raising the counter past its maximum would bring it back to 0 and hand out labels a second time.
// Opening is refused before the shell is asked, and the counter stays where it is.
TEST_F(WindowsTest, CounterNeverWraps) {
  NEXT_WINDOW_NUMBER = std::numeric_limits<std::uint64_t>::max();
  EXPECT_FALSE(open_app_window(app, nullptr, {}).ok());
  EXPECT_EQ(NEXT_WINDOW_NUMBER.load(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(shell.created.empty());
}

// Converting a double outside the range of int is undefined in C++, so large values must be
// clamped before the cast, and NaN needs an answer of its own.
TEST(ToPixel, DropsFractionAndClamps) {
  EXPECT_EQ(to_pixel(-12.7), -12);
  EXPECT_EQ(to_pixel(3.9), 3);
  EXPECT_EQ(to_pixel(1e12), INT_MAX);
  EXPECT_EQ(to_pixel(-1e12), INT_MIN);
  EXPECT_EQ(to_pixel(std::nan("")), 0);
}

Rect R(long l, long t, long r, long b) { return Rect{l, t, r, b}; }

// Creation keeps the size if it fits and moves the window: a bottom at 960 over a work area ending
// at 860 moves it up by 100. Resize acts when the visible frame covers the monitor's full height
// and the work area is shorter. The frame is what is fitted, and the window keeps its margins
// around it: 5 above and 10 below turn a frame of 0..860 into a window of -5..870.
TEST(Fit, CreationAndResizeModes) {
  const Rect monitor = R(0, 0, 1920, 1080);
  const Rect work = R(0, 0, 1920, 860 + 0);  // a panel below
  struct Case {
    const char* name;
    Rect window, frame;
    Rect work_area;
    FitMode mode;
    std::optional<Rect> expected;
  } cases[] = {
      {"too tall: shrinks to the work area", R(100, 0, 900, 900), R(100, 0, 900, 900), work, FitMode::Creation,
       R(100, 0, 900, 860)},
      {"bottom below: moves up, keeps size", R(100, 360, 900, 960), R(100, 360, 900, 960), work, FitMode::Creation,
       R(100, 260, 900, 860)},
      {"above the top: moved down to it", R(100, -50, 900, 550), R(100, -50, 900, 550), work, FitMode::Creation,
       R(100, 0, 900, 600)},
      {"fits: left alone", R(100, 10, 900, 700), R(100, 10, 900, 700), work, FitMode::Creation, std::nullopt},
      {"invisible borders kept around the frame", R(90, 0, 910, 910), R(100, 5, 900, 900), work,
       FitMode::Creation, R(90, -5, 910, 870)},  // visible frame 0..860
      {"full monitor height with a panel: fills the work area", R(0, 0, 800, 1080), R(0, 0, 800, 1080), work,
       FitMode::Resize, R(0, 0, 800, 860)},
      {"panel at the side: nothing", R(0, 0, 800, 1080), R(0, 0, 800, 1080), R(60, 0, 1920, 1080),
       FitMode::Resize, std::nullopt},
      {"not covering the full height: nothing", R(0, 10, 800, 1080), R(0, 10, 800, 1080), work, FitMode::Resize,
       std::nullopt},
  };
  for (const auto& c : cases) {
    WindowGeometry g{c.window, c.frame, monitor, c.work_area};
    auto got = compute_fit(g, c.mode);
    // Stops here on a mismatch, because the comparisons below read both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->left, c.expected->left) << c.name;
      EXPECT_EQ(got->top, c.expected->top) << c.name;
      EXPECT_EQ(got->right, c.expected->right) << c.name;
      EXPECT_EQ(got->bottom, c.expected->bottom) << c.name;
    }
  }
}

// At 2000 high on a 1080 monitor this window would be changed in either mode, so the empty results
// come from the flags alone.
TEST(Fit, MaximisedOrMinimisedNeverMoves) {
  WindowGeometry g{R(0, 0, 800, 2000), R(0, 0, 800, 2000), R(0, 0, 1920, 1080), R(0, 0, 1920, 1040)};
  g.maximized = true;
  EXPECT_FALSE(compute_fit(g, FitMode::Creation));
  g.maximized = false;
  g.minimized = true;
  EXPECT_FALSE(compute_fit(g, FitMode::Resize));
}

// Each mode asks the shell for its own delay, and the geometry is looked at after it; the fake has
// none to give, so no rectangle is set.
TEST(Fit, SpawnWaitsTheModesDelay) {
  testing::FakeShell shell;
  spawn_fit_to_monitor(shell, "main", FitMode::Creation);
  spawn_fit_to_monitor(shell, "main", FitMode::Resize);
  EXPECT_EQ(shell.delays, (std::vector<unsigned>{250, 40}));
  EXPECT_TRUE(shell.rects.empty());  // no geometry: nothing set
}

// The program name, a flag and names without a file resolve to nothing and are passed over, so one
// request goes out for b.md. Relative names are taken from the folder the second start ran in, not
// from this process's own.
TEST_F(WindowsTest, SecondInstanceTriesEveryArgumentAndTargetsLastFocused) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("tovra-si-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "b.md") << "b";
  shell.labels = {"main", "win-2"};
  app.state.last_focused.with([](std::string& v) { v = "win-2"; });
  // Without this the document would be queued for win-2 and nothing would be emitted below.
  on_page_listens(app, "win-2", "tovra2://open-path");

  on_second_instance(app, {"tovra2", "--flag", "missing.md", "b.md#Intro", "c.md"}, dir.string());
  ASSERT_EQ(shell.emitted.size(), 1u);
  EXPECT_EQ(shell.emitted[0].label, "win-2");
  EXPECT_EQ(shell.emitted[0].event, "tovra2://open-path");
  EXPECT_EQ(shell.emitted[0].payload, (dir / "b.md").string() + "\n#Intro");
  EXPECT_EQ(shell.presented, (std::vector<std::string>{"win-2"}));

  // The last focused window closed: "main"; then any window; none: nothing sent.
  shell.labels = {"main", "win-5"};
  // win-2 is still remembered as the last focused window but no longer among the labels, so the
  // choice falls back. A start without a document sends null at once, even to a page that has not
  // listened.
  on_second_instance(app, {"tovra2"}, dir.string());
  EXPECT_EQ(shell.emitted.back().label, "main");
  EXPECT_TRUE(shell.emitted.back().payload.is_null());
  shell.labels = {"win-5"};
  on_second_instance(app, {"tovra2"}, dir.string());
  EXPECT_EQ(shell.emitted.back().label, "win-5");
  shell.labels = {};
  on_second_instance(app, {"tovra2"}, dir.string());
  EXPECT_EQ(shell.emitted.size(), 3u);
  std::filesystem::remove_all(dir);
}

// A file manager opening two files starts the program twice at once: the second start's document
// must wait for the page that is still starting, and reach it exactly once.
TEST_F(WindowsTest, HandedOverDocumentsWaitUntilTheTargetPageListens) {
  const auto dir = std::filesystem::temp_directory_path() / ("tovra-sq-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.md") << "a";
  std::ofstream(dir / "b.md") << "b";
  std::ofstream(dir / "c.md") << "c";
  shell.labels = {"main", "win-3"};
  const std::string a = (dir / "a.md").string(), b = (dir / "b.md").string(), c = (dir / "c.md").string();

  // No window has been focused yet, so main is the target. Its page does not listen, which is why
  // a.md is queued and the null of the next call is the first thing emitted.
  on_second_instance(app, {"tovra2", "a.md"}, dir.string());
  on_second_instance(app, {"tovra2"}, dir.string());  // nothing to keep: only brings the window up
  EXPECT_EQ(shell.emitted.size(), 1u);
  EXPECT_TRUE(shell.emitted[0].payload.is_null());
  // The page subscribes: what waited arrives, in order, and nothing twice.
  on_page_listens(app, "main", "tovra2://other-event");
  EXPECT_EQ(shell.emitted.size(), 1u);
  // Listening to this one event empties the queue; the other event above leaves it alone. Later
  // documents then go straight to the page.
  on_page_listens(app, "main", "tovra2://open-path");
  ASSERT_EQ(shell.emitted.size(), 2u);
  EXPECT_EQ(shell.emitted[1].payload, a);
  on_page_listens(app, "main", "tovra2://open-path");
  EXPECT_EQ(shell.emitted.size(), 2u);
  on_second_instance(app, {"tovra2", "b.md"}, dir.string());
  ASSERT_EQ(shell.emitted.size(), 3u);
  EXPECT_EQ(shell.emitted[2].payload, b);

  // A reload means listening anew; meanwhile the queue holds, and the page may take it itself.
  on_page_gone(app, "main");
  on_second_instance(app, {"tovra2", "c.md"}, dir.string());
  EXPECT_EQ(shell.emitted.size(), 3u);
  // Taking the requests returns them and clears the queue in one step, so the second call finds
  // nothing.
  EXPECT_EQ(take_open_requests(app.state, "main"), (std::vector<std::string>{c}));
  EXPECT_TRUE(take_open_requests(app.state, "main").empty());

  // A target destroyed before it listened hands its documents to the window that remains.
  app.state.last_focused.with([](std::string& v) { v = "win-3"; });
  on_second_instance(app, {"tovra2", "a.md"}, dir.string());
  // main has to listen again after its reload, or the document handed over from win-3 would wait
  // in main's queue instead of being emitted.
  on_page_listens(app, "main", "tovra2://open-path");
  // The label goes before the event is delivered, so that the choice of a new target no longer
  // finds win-3 among the open windows.
  shell.labels = {"main"};
  on_window_event(app, "win-3", WindowEvent::Destroyed);
  ASSERT_EQ(shell.emitted.size(), 4u);
  EXPECT_EQ(shell.emitted[3].label, "main");
  EXPECT_EQ(shell.emitted[3].payload, a);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovra
