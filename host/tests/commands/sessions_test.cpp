#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "app/app_setup.h"
#include "app/window_events.h"
#include "app/windows.h"
#include "commands/sessions.h"
#include "fake_shell.h"
#include "store/config_store.h"
#include "store/session_file.h"
#include "temp_folder.h"

namespace tovra {
namespace {

struct SessionsTest : ::testing::Test {
  void SetUp() override {
    set_config_dir_for_tests(dir.path());
    LAST_SESSION_BACKUP = 0;
    NEXT_WINDOW_NUMBER = 1;
    app.shell = &shell;
    shell.labels = {"main"};
  }
  void TearDown() override { set_config_dir_for_tests(std::nullopt); }

  std::string file(const std::string& name) const { return dir.file(name); }
  std::optional<Json> on_disk(const std::string& name) const {
    if (!std::filesystem::exists(file(name))) return std::nullopt;
    return Json::parse(testing::read_bytes(file(name)));
  }
  // The snapshot "main" holds in a file, or -1 when the file is not there.
  int main_in(const std::string& name) const {
    auto j = on_disk(name);
    return j ? (*j)["main"]["n"].get<int>() : -1;
  }
  Status save_main(int n, std::uint64_t at) {
    return session_update(app, "main", Json{{"n", n}}, [at] { return at; });
  }

  testing::TempFolder dir;
  testing::FakeShell shell;
  App app;
};

TEST_F(SessionsTest, UpdateAndRemoveWriteTheWholeStorePrettyAndSorted) {
  ASSERT_TRUE(session_update(app, "win-2", Json{{"v", 1}, {"activeWs", 0}}).ok());
  ASSERT_TRUE(session_update(app, "main", Json{{"v", 1}}).ok());
  EXPECT_EQ(testing::read_bytes(file("session.json")),
            "{\n  \"main\": {\n    \"v\": 1\n  },\n  \"win-2\": {\n    \"activeWs\": 0,\n    \"v\": 1\n  }\n}");
  ASSERT_TRUE(session_remove(app, "win-2").ok());
  ASSERT_TRUE(session_remove(app, "win-9").ok());  // absent: still saved
  EXPECT_EQ(session_load(), (Json{{"main", {{"v", 1}}}}));
  // Only session.json and its first backup: no temporary file is left behind.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"session.bak1.json", "session.json"}));
}

TEST_F(SessionsTest, BackupsRotateAtMostOncePerFifteenMinutes) {
  struct Step {
    std::uint64_t at;  // Unix seconds
    int bak1, bak2;    // the snapshot each backup holds afterwards, -1 when absent
  } steps[] = {
      {1000, -1, -1},         // no session.json yet: nothing to rotate
      {1001, 0, -1},          // the first save of the run with a file: rotates
      {1001 + 600, 0, -1},    // ten minutes later: no rotation
      {1001 + 899, 0, -1},    // not more than 899 seconds
      {1001 + 900, 3, 0},     // rotates: bak1 moves to bak2, the file before this save to bak1
      {1001 + 960, 3, 0},
      {1001 + 1900, 5, 3},
      {500, 5, 3},            // the clock went back: the difference saturates at 0
  };
  int n = 0;
  for (const auto& s : steps) {
    ASSERT_TRUE(save_main(n, s.at).ok());
    EXPECT_EQ(main_in("session.json"), n) << "save " << n;
    EXPECT_EQ(main_in("session.bak1.json"), s.bak1) << "save " << n;
    EXPECT_EQ(main_in("session.bak2.json"), s.bak2) << "save " << n;
    ++n;
  }
}

TEST_F(SessionsTest, FiveBackupsAtMostOldestDropped) {
  for (int n = 0; n < 8; ++n) ASSERT_TRUE(save_main(n, 10000 + 1000 * std::uint64_t(n)).ok());
  // Saves 0..7 each rotate (from the second on): bak1 holds save 6, bak5 save 2.
  for (int b = 1; b <= kSessionBackups; ++b) EXPECT_EQ(main_in("session.bak" + std::to_string(b) + ".json"), 7 - b);
  EXPECT_FALSE(std::filesystem::exists(file("session.bak6.json")));
}

TEST_F(SessionsTest, BrokenFileIsNeverRotatedIntoTheBackups) {
  ASSERT_TRUE(save_main(1, 1000).ok());
  ASSERT_TRUE(save_main(2, 2000).ok());  // bak1 = 1
  testing::TempFolder::overwrite(file("session.json"), R"({"main": {"n": 3)");  // cut short
  LAST_SESSION_BACKUP = 0;
  ASSERT_TRUE(save_main(4, 3000).ok());
  EXPECT_EQ(main_in("session.bak1.json"), 1);
  EXPECT_EQ(main_in("session.bak2.json"), -1);
  EXPECT_EQ(main_in("session.json"), 4);
  // The next rotation starts from the good file again.
  ASSERT_TRUE(save_main(5, 4000).ok());
  EXPECT_EQ(main_in("session.bak1.json"), 4);
  EXPECT_EQ(main_in("session.bak2.json"), 1);
}

TEST_F(SessionsTest, ABrokenSessionFileIsReadFromTheNewestGoodBackup) {
  const char* absent = nullptr;
  const std::string good1 = R"({"main":{"n":1},"win-4":{}})";
  const std::string good2 = R"({"main":{"n":2},"win-9":{}})";
  // Nested far deeper than the program writes: copying it would overflow the stack at every start.
  const std::string deep = R"({"main":{"n":7,"x":)" + std::string(70000, '[') + std::string(70000, ']') + "}}";
  struct Case {
    const char* name;
    const char* session;  // nullptr: no file
    std::optional<std::string> bak1, bak2;
    int expected_main;  // -1: nothing restored
    std::uint64_t next_window;
  } cases[] = {
      {"good file wins", R"({"main":{"n":7}})", good1, good2, 7, 1},
      {"cut short: bak1", R"({"main":{"n":7})", good1, good2, 1, 5},
      {"an array: bak1", "[1]", good1, good2, 1, 5},
      {"byte-order mark: bak1", "\xEF\xBB\xBF{}", good1, good2, 1, 5},
      {"not UTF-8: bak1", "{\"main\":\"\xFF\"}", good1, good2, 1, 5},
      {"nested 70,000 deep: bak1", deep.c_str(), good1, good2, 1, 5},
      {"bak1 nested too deep: bak2", "", deep, good2, 2, 10},
      {"bak1 broken too: bak2", "", std::string("{"), good2, 2, 10},
      {"bak1 missing: bak2", "x", std::nullopt, good2, 2, 10},
      {"no session.json: nothing, backups ignored", absent, good1, good2, -1, 1},
      {"nothing parses", "x", std::string("y"), std::string("z"), -1, 1},
  };
  for (const auto& c : cases) {
    for (const char* name : {"session.json", "session.bak1.json", "session.bak2.json"}) std::filesystem::remove(file(name));
    if (c.session) dir.write("session.json", c.session);
    if (c.bak1) dir.write("session.bak1.json", *c.bak1);
    if (c.bak2) dir.write("session.bak2.json", *c.bak2);

    NEXT_WINDOW_NUMBER = 1;
    App fresh;
    fresh.shell = &shell;
    app_setup(fresh);
    const Json store = fresh.state.session_store.with([](Json& j) { return j; });
    const Json loaded = session_load();
    if (c.expected_main < 0) {
      EXPECT_TRUE(store.empty()) << c.name;
      EXPECT_TRUE(loaded.is_null()) << c.name;
    } else {
      EXPECT_EQ(store["main"]["n"], c.expected_main) << c.name;
      EXPECT_EQ(loaded, store) << c.name;  // the page restores what the store holds
    }
    EXPECT_EQ(NEXT_WINDOW_NUMBER.load(), c.next_window) << c.name;
  }
}

TEST_F(SessionsTest, AnOlderCopyNeverReplacesALaterOneOnDisk) {
  // The first save copies the store, then stalls (its clock blocks) until a second save, which
  // copied the store after a change, has written.
  ASSERT_TRUE(save_main(1, 1000).ok());
  std::promise<void> first_copied, second_written;
  auto second_done = second_written.get_future().share();
  std::thread first([&] {
    save_session(app, [&]() -> std::uint64_t {
      first_copied.set_value();
      second_done.wait();
      return 1001;
    });
  });
  first_copied.get_future().wait();
  ASSERT_TRUE(save_main(2, 1002).ok());
  second_written.set_value();
  first.join();
  EXPECT_EQ(main_in("session.json"), 2);
}

TEST_F(SessionsTest, DestroyedWindowLeavesTheFileTenSecondsLaterUnlessKept) {
  struct Case {
    const char* name;
    const char* destroyed;
    std::vector<std::string> still_open;  // the destroyed window is gone from the shell already
    bool dropped;
  } cases[] = {
      {"additional window while main stays", "win-3", {"main"}, true},
      {"additional window while another stays", "win-3", {"win-4"}, true},
      {"main is never dropped", "main", {"win-3", "win-4"}, false},
      {"the last window keeps its snapshot", "win-3", {}, false},
      {"the label came back meanwhile", "win-3", {"main", "win-3"}, false},
  };
  for (const auto& c : cases) {
    app.state.session_store.with([](Json& s) { s = Json{{"main", {{"n", 1}}}, {"win-3", {{"n", 3}}}}; });
    std::filesystem::remove(file("session.json"));
    shell.labels = c.still_open;
    shell.delays.clear();
    on_window_event(app, c.destroyed, WindowEvent::Destroyed);
    const bool held = app.state.session_store.with([&](Json& s) { return s.contains(c.destroyed); });
    EXPECT_EQ(held, !c.dropped) << c.name;
    if (c.dropped) {
      EXPECT_EQ(shell.delays, (std::vector<unsigned>{10000})) << c.name;
      ASSERT_TRUE(on_disk("session.json")) << c.name;
      EXPECT_FALSE(on_disk("session.json")->contains(c.destroyed)) << c.name;
      EXPECT_TRUE(on_disk("session.json")->contains("main")) << c.name;
    }
  }
}

TEST_F(SessionsTest, SaveFailureIsReportedWithItsText) {
  // A folder where session.json should be: the write cannot replace it.
  std::filesystem::create_directories(dir.path() / "session.json" / "x");
  auto saved = session_update(app, "main", Json{{"v", 1}});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("セッション保存に失敗: ", 0), 0u) << saved.error();
}

}  // namespace
}  // namespace tovra
