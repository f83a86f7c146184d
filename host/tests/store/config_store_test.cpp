/*
 * Runs the config store against real files in a temporary folder and pins down which bytes it
 * accepts, the exact bytes it writes, when it falls back to the backup and what its errors say.
 * The fixture points the store at that folder for each test and withdraws it afterwards. Tests
 * plant raw bytes with put, which bypasses the store, then look at the result through the store or
 * straight from disk. json_id is checked separately, on values in memory.
 */
#include "base/json_depth.h"
#include "store/config_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "store/os_error.h"
#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;

class ConfigStore : public ::testing::Test {
 protected:
  // Only the path is set; the folder does not exist until put or the store makes it.
  void SetUp() override { set_config_dir_for_tests(config_); }
  void TearDown() override { set_config_dir_for_tests(std::nullopt); }
  std::string file(const std::string& name) const { return (config_ / name).string(); }
  // Makes no backup and checks nothing, so broken content can be planted as the main file or as
  // the backup.
  std::string put(const std::string& name, const std::string& bytes) {
    fs::create_directories(config_);
    return temp_.write("config/" + name, bytes);
  }

  TempFolder temp_;
  // Must stay below temp_: members are initialized in order and this one uses its path.
  fs::path config_ = temp_.path() / "config";
};

TEST_F(ConfigStore, ReadGivesTheValueOrNull) {
  const struct {
    const char* name;
    std::string bytes;
    Json expected;
  } cases[] = {
      {"object", R"({"a":1})", Json{{"a", 1}}},
      {"array returned unchanged", "[3,1,2]", Json::array({3, 1, 2})},
      {"number", "42", 42},
      {"JSON white space around the value", " \t\r\n{\"a\":[]}\n\r\t ", Json{{"a", Json::array()}}},
      {"Japanese text", "{\"k\":\"見出し\"}", Json{{"k", "見出し"}}},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", nullptr},
      {"trailing comma", R"({"a":1,})", nullptr},
      {"text after the value", R"({"a":1} x)", nullptr},
      {"two values", "1 2", nullptr},
      {"not UTF-8", "{\"a\":\"\xFF\"}", nullptr},
      {"empty file", "", nullptr},
      {"form feed is not JSON white space", "\f1", nullptr},
  };
  // Every case overwrites the same file through put, so no backup arises that could stand in for a
  // rejected one and hide the null.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("store.json", c.bytes);
    EXPECT_EQ(read_config_json("store.json"), c.expected);
  }
  EXPECT_EQ(read_config_json("never-written.json"), nullptr);
  // A folder under the file's name is treated like a missing file: null, not an error.
  fs::create_directory(config_ / "folder.json");
  EXPECT_EQ(read_config_json("folder.json"), nullptr);
}

TEST_F(ConfigStore, WritesSortedTwoBlankJsonWithoutFinalLineBreak) {
  // The keys go in as z, b, e, q and must come out as b, e, q, z. Inside b, "a" precedes "日本"
  // because its first byte is lower. Japanese text stays unescaped, and empty containers stay on
  // one line.
  OJson built = {{"z", 1}, {"b", {{"日本", "語"}, {"a", OJson::array()}}}, {"e", OJson::object()}, {"q", "\"\\\n"}};
  ASSERT_TRUE(write_config_json("recent.json", Json::parse(built.dump()), "履歴"));
  EXPECT_EQ(read_bytes(file("recent.json")),
            "{\n"
            "  \"b\": {\n"
            "    \"a\": [],\n"
            "    \"日本\": \"語\"\n"
            "  },\n"
            "  \"e\": {},\n"
            "  \"q\": \"\\\"\\\\\\n\",\n"
            "  \"z\": 1\n"
            "}");
}

// Sorting touches object keys at every depth, but array elements keep their places: 1 still
// precedes the object.
TEST_F(ConfigStore, ACompactFileComesOutSortedAndPrettyAfterARoundTrip) {
  put("savedgroups.json", R"({"b":[1,{"y":2,"x":1}],"a":true})");
  ASSERT_TRUE(write_config_json("savedgroups.json", read_config_json("savedgroups.json"), "タブグループ"));
  EXPECT_EQ(read_bytes(file("savedgroups.json")),
            "{\n  \"a\": true,\n  \"b\": [\n    1,\n    {\n      \"x\": 1,\n      \"y\": 2\n    }\n  ]\n}");
}

TEST_F(ConfigStore, KeepsOneBackupOfTheLastGoodContent) {
  const std::string main = file("recent.json");
  const std::string backup = file("recent.bak.json");

  ASSERT_TRUE(write_config_json("recent.json", Json{{"v", 1}}, "履歴"));
  EXPECT_FALSE(fs::exists(backup)) << "the first write made a backup";
  // Kept as raw bytes, so the comparisons below show that the backup is an exact copy of the
  // earlier file.
  const std::string first = read_bytes(main);

  ASSERT_TRUE(write_config_json("recent.json", Json{{"v", 2}}, "履歴"));
  EXPECT_EQ(read_bytes(backup), first);

  // A damaged main file is neither read nor copied over the good backup.
  put("recent.json", "{\"v\": 3");
  // The closing brace is missing, so the read falls back to the backup, which holds v 1 from the
  // first write.
  EXPECT_EQ(read_config_json("recent.json"), (Json{{"v", 1}}));
  ASSERT_TRUE(write_config_json("recent.json", Json{{"v", 4}}, "履歴"));
  // Had the write of v 4 backed up the damaged file, the last good content would be gone.
  EXPECT_EQ(read_bytes(backup), first);
  EXPECT_EQ(read_config_json("recent.json"), (Json{{"v", 4}}));

  // A main file removed on purpose is not brought back from the backup.
  fs::remove(main);
  // The backup with v 1 is still there: a missing main file means null, and only an unreadable one
  // leads to the backup.
  EXPECT_EQ(read_config_json("recent.json"), nullptr);
}

TEST_F(ConfigStore, BrokenMainAndBrokenBackupGiveNull) {
  put("recent.json", "[1,");
  // The backup is parsed as strictly as the main file, so a byte-order mark spoils it too.
  put("recent.bak.json", "\xEF\xBB\xBF[1]");
  EXPECT_EQ(read_config_json("recent.json"), nullptr);
}

TEST_F(ConfigStore, JsonNestedDeeperThanTheProgramWritesIsUnreadable) {
  // nested(3) gives "[[[]]]": valid JSON whose only trouble is its depth.
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  put("recent.json", nested(100000));
  put("recent.bak.json", "[1]");
  EXPECT_EQ(read_config_json("recent.json"), Json::parse("[1]"));
  // What the program itself may write stays readable.
  put("recent.json", nested(kMaxJsonDepth));
  EXPECT_TRUE(read_config_json("recent.json").is_array());
  // One level past the limit is refused while the limit itself is accepted, which fixes the
  // boundary exactly. The backup "[1]" shows that the refusal takes the usual fallback.
  put("recent.json", nested(kMaxJsonDepth + 1));
  EXPECT_EQ(read_config_json("recent.json"), Json::parse("[1]"));
}

TEST_F(ConfigStore, FailureTexts) {
  // A folder occupies the file's own name, so the config folder is usable and only the write
  // fails. The third argument of write_config_json then opens the message.
  fs::create_directories(config_ / "recent.json");
  Status s = write_config_json("recent.json", Json::object(), "履歴");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "履歴の保存に失敗: " + os_error_text(EISDIR));

  // The folder's place is taken by a file, so it cannot be made.
  const fs::path blocked = temp_.path() / "blocked";
  temp_.write("blocked", "a file");
  // The parent of the new config folder is a regular file, hence ENOTDIR.
  set_config_dir_for_tests(blocked / "config");
  Result<fs::path> p = config_file_path("recent.json");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "設定フォルダを作成できません: " + os_error_text(ENOTDIR));
  Status w = write_config_json("savedgroups.json", Json::object(), "タブグループ");
  ASSERT_FALSE(w);
  // The label "タブグループ" must not appear here, since the failure comes before any file is written.
  EXPECT_EQ(w.error(), p.error()) << "a folder failure passes through unchanged";
  EXPECT_EQ(read_config_json("recent.json"), nullptr);
}

TEST_F(ConfigStore, RecreatesAFolderRemovedWhileRunning) {
  ASSERT_TRUE(config_file_path("recent.json"));
  ASSERT_TRUE(fs::is_directory(config_));
  // The folder was there a moment ago, so this fails if the store creates it once and then assumes
  // it exists.
  fs::remove_all(config_);
  Result<fs::path> again = config_file_path("recent.json");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, config_ / "recent.json");
  EXPECT_TRUE(fs::is_directory(config_));
  EXPECT_TRUE(write_config_json("recent.json", Json::array(), "履歴"));
}

// An id of the wrong type or an empty one counts as none. The array holding the text "id" checks
// that only an object's key is looked at, and null must be tolerated as well.
TEST(JsonId, TakesOnlyANonEmptyTextId) {
  const struct {
    const char* name;
    Json record;
    std::optional<std::string> expected;
  } cases[] = {
      {"text id", Json{{"id", "g-1"}}, "g-1"},
      {"empty text", Json{{"id", ""}}, std::nullopt},
      {"number", Json{{"id", 7}}, std::nullopt},
      {"no id", Json{{"name", "x"}}, std::nullopt},
      {"not an object", Json::array({"id"}), std::nullopt},
      {"null", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_id(c.record), c.expected);
  }
}

}  // namespace
}  // namespace tovra
