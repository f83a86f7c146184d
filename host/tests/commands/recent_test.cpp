/*
 * Drives the history in recent.json and the tab groups in savedgroups.json through their commands,
 * then loads the files again, so the checks see what reached the disk. Both fixtures use a
 * temporary configuration folder, and fixed clocks make ages and ids predictable. The tests rely
 * on one storage rule throughout: a write leaves the previous good content in a .bak.json file,
 * and a broken main file is read from there.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>

#include "app/window_events.h"
#include "commands/recent.h"
#include "commands/saved_groups.h"
#include "fake_shell.h"
#include "store/config_store.h"
#include "temp_folder.h"

namespace tovra {
namespace {

// Writes past the store, so broken text can be placed and no backup is made. The stream is a
// temporary and is closed at the end of the statement, before the next read.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct RecentTest : ::testing::Test {
  void SetUp() override {
    set_config_dir_for_tests(dir.path());
    app.shell = &shell;
  }
  void TearDown() override { set_config_dir_for_tests(std::nullopt); }

  // Gives a clock that stands still at ms; the value is captured by copy, so it outlives this
  // call.
  MillisClock at(std::uint64_t ms) { return [ms] { return ms; }; }
  std::vector<std::string> paths(const char* list) {
    std::vector<std::string> out;
    // Held in a variable on purpose: looping directly over load_recent()[list] would leave a
    // reference into a temporary already destroyed. As data is const, the list must exist in it,
    // since a const lookup adds no key.
    const Json data = load_recent();
    for (const auto& e : data[list]) out.push_back(e["path"].get<std::string>());
    return out;
  }
  // Builds a session snapshot with one workspace, the shape that the closed window commands look
  // into for a root and tab paths.
  static Json window_of(std::vector<std::string> tab_paths, const std::string& root = "") {
    // Starts as an array, so that a window without tabs holds [] and not null.
    Json tabs = Json::array();
    for (const auto& p : tab_paths) tabs.push_back(Json{{"path", p}});
    return Json{{"v", 1}, {"workspaces", Json::array({Json{{"rootDir", root}, {"tabs", tabs}}})}};
  }
  std::string read(const std::string& name) { return testing::read_bytes(dir.file(name)); }

  testing::TempFolder dir;
  // Declared before app, which keeps a pointer to it; members are destroyed in reverse order, so
  // the pointer stays valid as long as app lives.
  testing::FakeShell shell;
  App app;
};

TEST_F(RecentTest, AnOpenOfTheNewestFileWithinAMinuteAddsNothing) {
  ASSERT_TRUE(recent_add_open(app, "/d/a.md", at(1000)).ok());
  ASSERT_TRUE(recent_add_open(app, "/d/a.md", at(60999)).ok());  // 59.999 s later
  EXPECT_EQ(paths("opens"), (std::vector<std::string>{"/d/a.md"}));
  // The age is 61000 - 1000 = 60000 ms, which is no longer within the minute. This also shows that
  // the skipped open did not refresh the stored time: measured from 60999 the age would be 1 ms
  // and nothing would be added.
  ASSERT_TRUE(recent_add_open(app, "/d/a.md", at(61000)).ok());  // 60 s later
  ASSERT_TRUE(recent_add_open(app, "/d/b.md", at(61001)).ok());
  ASSERT_TRUE(recent_add_open(app, "/d/a.md", at(61002)).ok());  // only the newest entry is compared
  EXPECT_EQ(paths("opens"), (std::vector<std::string>{"/d/a.md", "/d/b.md", "/d/a.md", "/d/a.md"}));

  // A bad time counts as old; a time in the future counts as now.
  write_config_json("recent.json", Json{{"opens", Json::array({Json{{"path", "/d/x.md"}, {"at", "soon"}}})}}, "履歴");
  // The stored time "soon" is no number, so the same path is added again although it is the newest
  // entry.
  ASSERT_TRUE(recent_add_open(app, "/d/x.md", at(5)).ok());
  EXPECT_EQ(paths("opens").size(), 2u);
  // The stored time 9000 lies after the clock's 5. A plain unsigned 5 - 9000 would wrap to a huge
  // age and add a second entry; the expected single entry rules that out.
  write_config_json("recent.json", Json{{"opens", Json::array({Json{{"path", "/d/x.md"}, {"at", 9000}}})}}, "履歴");
  ASSERT_TRUE(recent_add_open(app, "/d/x.md", at(5)).ok());
  EXPECT_EQ(paths("opens").size(), 1u);
}

TEST_F(RecentTest, SamePathIsExactForPosixAndIgnoresAsciiCaseForWindows) {
  // The shape of the path decides the comparison, not the system the test runs on: a drive letter
  // or a leading double backslash means Windows rules. Only ASCII letters are folded there, so Ä
  // and ä stay different.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/d/A.md", "/d/a.md", false},
      {"/d/a.md", "/d/a.md", true},
      {"C:\\Docs\\A.md", "c:\\docs\\a.md", true},
      {"C:\\Docs\\Ä.md", "C:\\Docs\\ä.md", false},
      {"\\\\srv\\Share\\x.md", "\\\\SRV\\share\\X.md", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_recent_path(Json{{"path", c.a}}, c.b), c.same) << c.a << " / " << c.b;
  }
  // Closing one file three times leaves one entry, the newest; A.md and a.md are two files here.
  for (std::uint64_t t : {1, 2, 3}) ASSERT_TRUE(recent_add_closed_tab(app, "/d/a.md", at(t)).ok());
  ASSERT_TRUE(recent_add_closed_tab(app, "/d/A.md", at(4)).ok());
  auto closed = load_recent()["closedTabs"];
  // Closed tabs are compared with the whole list, whatever their age, while opens are compared
  // with the newest entry alone. Index 0 is A.md, closed at 4; index 1 is a.md with its latest
  // time.
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[1], (Json{{"path", "/d/a.md"}, {"at", 3}}));
  ASSERT_TRUE(recent_remove_closed_tab(app, "/d/a.md").ok());
  EXPECT_EQ(paths("closedTabs"), (std::vector<std::string>{"/d/A.md"}));
}

TEST_F(RecentTest, ListsAreCappedNewestFirst) {
  Json opens = Json::array();
  Json closed = Json::array();
  // Both lists start exactly at their limits, with index 0 as the newest entry. One more entry in
  // front pushes out the last: /o/499 goes and /o/498 becomes number 500.
  for (int i = 0; i < 500; ++i) opens.push_back(Json{{"path", "/o/" + std::to_string(i)}, {"at", 1}});
  for (int i = 0; i < 100; ++i) closed.push_back(Json{{"path", "/c/" + std::to_string(i)}, {"at", 1}});
  write_config_json("recent.json", Json{{"v", 1}, {"opens", opens}, {"closedTabs", closed}, {"extra", "kept"}}, "履歴");
  ASSERT_TRUE(recent_add_open(app, "/new", at(100000)).ok());
  ASSERT_TRUE(recent_add_closed_tab(app, "/new", at(100000)).ok());
  // Each window has a tab of its own, so none replaces another. The 21 windows exceed the limit of
  // 20 by one, and win-0, the oldest, is dropped.
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(store_closed_window(app, "win-" + std::to_string(i), window_of({"/w/" + std::to_string(i)}), at(i)).ok());
  }
  Json data = load_recent();
  EXPECT_EQ(data["opens"].size(), 500u);
  EXPECT_EQ(data["opens"][0]["path"], "/new");
  EXPECT_EQ(data["opens"][499]["path"], "/o/498");
  EXPECT_EQ(data["closedTabs"].size(), 100u);
  EXPECT_EQ(data["closedTabs"][99]["path"], "/c/98");
  ASSERT_EQ(data["closedWindows"].size(), 20u);
  EXPECT_EQ(data["closedWindows"][0]["label"], "win-20");
  EXPECT_EQ(data["closedWindows"][19]["label"], "win-1");
  // A key the commands do not know survives their reading and rewriting of the file.
  EXPECT_EQ(data["extra"], "kept");
}

TEST_F(RecentTest, AClosedWindowReplacesTheRecordOfTheSameTabsAndGetsAFreeId) {
  // An id is "cw-" and the closing time in hexadecimal, raised until it is free. win-1 would hold
  // cw-ff (255), but win-2 has the same tabs in another order and replaces it with cw-100 (256).
  // win-3 closes in the same millisecond with other tabs, finds cw-100 taken and gets cw-101.
  ASSERT_TRUE(store_closed_window(app, "win-1", window_of({"/d/b.md", "/d/a.md"}), at(255)).ok());
  ASSERT_TRUE(store_closed_window(app, "win-2", window_of({"/d/a.md", "/d/b.md"}), at(256)).ok());  // same set
  ASSERT_TRUE(store_closed_window(app, "win-3", window_of({"/d/A.md", "/d/b.md"}), at(256)).ok());  // other file
  ASSERT_TRUE(store_closed_window(app, "win-4", window_of({"C:\\X.md"}), at(256)).ok());
  ASSERT_TRUE(store_closed_window(app, "win-5", window_of({"c:\\x.md"}), at(300)).ok());
  // Without tabs but with a root: two such windows count as the same window.
  ASSERT_TRUE(store_closed_window(app, "win-6", window_of({}, "/p"), at(400)).ok());
  // Replaces win-6 although the roots differ, because the tab sets are compared and both are
  // empty. Its time 401 gives cw-191.
  ASSERT_TRUE(store_closed_window(app, "win-7", window_of({}, "/q"), at(401)).ok());
  std::vector<std::pair<std::string, std::string>> got;
  const Json data = load_recent();
  for (const auto& e : data["closedWindows"]) got.emplace_back(e["label"], e["id"]);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"win-7", "cw-191"}, {"win-5", "cw-12c"}, {"win-3", "cw-101"}, {"win-2", "cw-100"}}));
  // Removing one id leaves the window closed in the same millisecond.
  ASSERT_TRUE(recent_remove_closed_window(app, "cw-100").ok());
  EXPECT_EQ(load_recent()["closedWindows"].size(), 3u);

  // Nothing to reopen: neither a root nor a tab. The file is not touched.
  const std::string before = read("recent.json");
  // The second and third snapshots have the wrong shape altogether; they too are answered with
  // success and leave no record.
  for (const Json& empty : {Json{{"workspaces", Json::array({Json{{"rootDir", ""}, {"tabs", Json::array()}}})}},
                            Json{{"workspaces", "x"}}, Json::array()}) {
    ASSERT_TRUE(store_closed_window(app, "win-9", empty, at(999)).ok());
  }
  EXPECT_EQ(read("recent.json"), before);
}

TEST_F(RecentTest, AClosingWindowIsRecordedFromItsSessionSnapshot) {
  // Filled directly, because the closing event looks up the snapshot by window label in this store
  // and not in a file.
  app.state.session_store.with([](Json& store) { store["win-3"] = window_of({"/d/a.md"}); });
  on_window_event(app, "win-3", WindowEvent::Closing);
  on_window_event(app, "win-4", WindowEvent::Closing);  // no snapshot: nothing recorded
  const Json windows = load_recent()["closedWindows"];
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["label"], "win-3");
  EXPECT_EQ(windows[0]["snapshot"], window_of({"/d/a.md"}));
}

TEST_F(RecentTest, ClearEmptiesTheNamedListOnly) {
  struct Case {
    const char* kind;
    std::size_t opens, closed_tabs, closed_windows;
  } cases[] = {{"closedTabs", 1, 0, 1}, {"opens", 0, 1, 1}, {"closedWindows", 1, 1, 0}, {"all", 0, 0, 0}, {"bogus", 1, 1, 1}};
  // The file is written anew for each case, so one clearing cannot hide the effect of the next.
  // The unknown kind "bogus" succeeds and clears nothing.
  for (const auto& c : cases) {
    const Json entry{{"path", "/a"}, {"at", 1}};
    const Json closed_window{{"id", "cw-1"}, {"snapshot", window_of({"/a"})}};
    write_config_json("recent.json",
                      Json{{"v", 1}, {"opens", Json::array({entry})}, {"closedTabs", Json::array({entry})},
                           {"closedWindows", Json::array({closed_window})}},
                      "履歴");
    ASSERT_TRUE(recent_clear(app, c.kind).ok());
    Json data = load_recent();
    EXPECT_EQ(data["opens"].size(), c.opens) << c.kind;
    EXPECT_EQ(data["closedTabs"].size(), c.closed_tabs) << c.kind;
    EXPECT_EQ(data["closedWindows"].size(), c.closed_windows) << c.kind;
  }
}

TEST_F(RecentTest, ABrokenFileReadsAsEmptyAndItsBackupServes) {
  for (const char* text : {"", "[1,2]", "{\"opens\": 3, \"closedTabs\": {}}"}) {
    // Without this a backup could answer for the broken file and the lists would not be empty.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(dir.file("recent.bak.json"));
    write_text(dir.file("recent.json"), text);
    Json data = load_recent();
    EXPECT_EQ(data["opens"], Json::array()) << text;
    EXPECT_EQ(data["closedWindows"], Json::array()) << text;
  }
  // A good file, then a broken one: the history is read from the backup, not lost at the next write.
  ASSERT_TRUE(recent_add_open(app, "/d/one.md", at(1)).ok());
  ASSERT_TRUE(recent_add_open(app, "/d/two.md", at(2)).ok());
  // At this point the file holds two.md and one.md, while its backup, made by the second write,
  // holds one.md alone. The next add therefore builds on one.md, and two.md is lost.
  write_text(dir.file("recent.json"), "{broken");
  ASSERT_TRUE(recent_add_open(app, "/d/three.md", at(3)).ok());
  EXPECT_EQ(paths("opens"), (std::vector<std::string>{"/d/three.md", "/d/one.md"}));
}

// Inherits the temporary folder, shell and app, so both kinds of file are tested under the same
// conditions.
struct SavedGroupsTest : RecentTest {
  static Json group(const std::string& id, const std::string& name) {
    return Json{{"id", id}, {"name", name}, {"paths", Json::array({"/d/a.md"})}};
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    const Json groups = load_saved_groups();
    for (const auto& g : groups) out.push_back(g["name"].get<std::string>());
    return out;
  }
};

TEST_F(SavedGroupsTest, UpsertReplacesInPlaceOrAppends) {
  ASSERT_TRUE(saved_groups_upsert(app, group("sg-1", "one")).ok());
  ASSERT_TRUE(saved_groups_upsert(app, group("sg-2", "two")).ok());
  auto answer = saved_groups_upsert(app, group("sg-1", "one again"));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"one again", "two"}));
  EXPECT_EQ((*answer)["v"], 1);
  EXPECT_EQ((*answer)["groups"].size(), 2u);
  EXPECT_EQ(load_saved_groups()[0], group("sg-1", "one again"));
}

TEST_F(SavedGroupsTest, AGroupWithoutAUsableIdIsRefused) {
  // Covers an id of the wrong type, an empty one, an absent one, and a group that is no object.
  for (const Json& g : {Json{{"id", 7}, {"name", "n"}}, Json{{"id", ""}, {"name", "n"}}, Json{{"name", "n"}}, Json("x")}) {
    auto answer = saved_groups_upsert(app, g);
    ASSERT_FALSE(answer.ok()) << g.dump();
    EXPECT_EQ(answer.error(), "タブグループに id がありません");
  }
  // The refusal comes before any write, so not even an empty file appears.
  EXPECT_FALSE(std::filesystem::exists(dir.file("savedgroups.json")));
}

// Written by hand: groups without a usable id get one that stays, so they open and go away.
TEST_F(SavedGroupsTest, AGroupWithoutAnIdGetsOneThatStays) {
  write_text(dir.file("savedgroups.json"),
             R"({"v": 1, "groups": [{"name": "hand", "paths": ["/d/a.md"]}, {"id": 7, "name": "seven"}, "x", )"
             R"({"id": "sg-1", "name": "one"}]})");
  auto first = saved_groups_load(app);
  ASSERT_TRUE(first.ok());
  const OJson& groups = (*first)["groups"];
  // The entry "x" is no group, but it is kept in its place rather than dropped.
  ASSERT_EQ(groups.size(), 4u);
  std::vector<std::string> ids;
  // Skips index 2, which has no id to read. ids[2] is therefore the id of groups[3], the one that
  // was usable from the start.
  for (const auto& i : {0, 1, 3}) ids.push_back(groups[i]["id"].get<std::string>());
  EXPECT_EQ(groups[2], "x");
  EXPECT_EQ(ids[2], "sg-1");
  for (const auto& i : {0, 1}) EXPECT_TRUE(std::regex_match(ids[i], std::regex("sg-[0-9a-z]{8}"))) << ids[i];
  EXPECT_NE(ids[0], ids[1]);
  auto again = saved_groups_load(app);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)["groups"], groups) << "the ids were kept in the file";
  ASSERT_TRUE(saved_groups_remove(app, ids[0]).ok());
  // With the first group removed by its new id, "seven" moves up to index 0.
  EXPECT_EQ(load_saved_groups()[0]["name"], "seven");
}

TEST_F(SavedGroupsTest, RemovingAnAbsentIdDoesNotWrite) {
  ASSERT_TRUE(saved_groups_upsert(app, group("sg-1", "one")).ok());
  ASSERT_TRUE(saved_groups_upsert(app, group("sg-2", "two")).ok());
  const auto before = std::filesystem::last_write_time(dir.file("savedgroups.json"));
  const std::string bytes = read("savedgroups.json");
  // A write would bring this backup back. Its absence afterwards shows that nothing was written,
  // even if the bytes were equal and the file time too coarse to tell.
  std::filesystem::remove(dir.file("savedgroups.bak.json"));
  auto answer = saved_groups_remove(app, "sg-9");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["groups"].size(), 2u);
  EXPECT_EQ(read("savedgroups.json"), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(dir.file("savedgroups.json")), before);
  EXPECT_FALSE(std::filesystem::exists(dir.file("savedgroups.bak.json")));
  ASSERT_TRUE(saved_groups_remove(app, "sg-1").ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"two"}));
  // A broken file is read from its backup: the list as it was before the last write.
  write_text(dir.file("savedgroups.json"), "[oops");
  EXPECT_EQ(load_saved_groups().size(), 2u);
}

}  // namespace
}  // namespace tovra
