// The shared conversation file: how each window's changes merge into it, and that a file of a shape
// the program did not write is refused and left exactly as it was.
#include "assistant/ask_history.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/config_store.h"
#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_bytes;
using testing::TempFolder;

// Exercises the read, merge and write cycle behind the shared conversation file. Each test runs in
// its own temporary config folder: put() plants a stored file, apply() sends one window's upserts
// and deletes through ask_history_apply, and the checks compare the returned content with the
// bytes on disk, the backup and the stamp. Conversations are matched by id and ordered by
// `updated`, newest first, while the messages of two copies are joined. Successive apply() calls
// play the part of different windows.
Json conv(const std::string& id, const std::string& updated, const std::string& title = "") {
  return Json{{"id", id}, {"updated", updated}, {"title", title}};
}

std::vector<std::string> ids_of(const Json& list) {
  std::vector<std::string> ids;
  for (const Json& c : list) ids.push_back(c.value("id", std::string("<none>")));
  return ids;
}

class AskHistory : public ::testing::Test {
 protected:
  // The config folder override outlives a single test, so TearDown has to clear it again. The
  // folder itself is not created here, which lets the first save be tested without one.
  void SetUp() override { set_config_dir_for_tests(config_); }
  void TearDown() override { set_config_dir_for_tests(std::nullopt); }
  fs::path file() const { return config_ / "ask_history.json"; }
  // Writes the bytes directly, past the merge and its checks, so that a test can plant broken or
  // foreign content.
  void put(const std::string& bytes) {
    fs::create_directories(config_);
    temp_.write("config/ask_history.json", bytes);
  }
  Result<AskHistorySaved> apply(std::vector<Json> upserts, std::vector<std::string> deletes = {}, std::uint64_t max = 300) {
    return ask_history_apply(lock_, AskHistoryChanges{std::move(upserts), std::move(deletes), max});
  }

  TempFolder temp_;
  // Built from temp_, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path config_ = temp_.path() / "config";
  std::mutex lock_;
};

TEST_F(AskHistory, FirstWriteMakesTheFileWithSortedKeysAndNoBackup) {
  Json upsert = {{"title", "t"}, {"id", "a"}, {"updated", "2026-01-01"}, {"messages", {{{"text", "x"}, {"role", "q"}}}}};
  auto saved = apply({upsert});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(ids_of(saved->content["conversations"]), std::vector<std::string>{"a"});
  EXPECT_EQ(names_in(config_), std::vector<std::string>{"ask_history.json"});
  const std::string text = read_bytes(file());
  // Pins the exact format: keys sorted although the upsert gave them in another order, two spaces
  // of indent, and no line end after the last brace.
  EXPECT_EQ(text,
            "{\n  \"conversations\": [\n    {\n      \"id\": \"a\",\n      \"messages\": [\n        {\n"
            "          \"role\": \"q\",\n          \"text\": \"x\"\n        }\n      ],\n"
            "      \"title\": \"t\",\n      \"updated\": \"2026-01-01\"\n    }\n  ],\n  \"v\": 1\n}");
}

TEST_F(AskHistory, AFileOfTheWrongShapeIsRefusedAndLeftAlone) {
  const std::string shape =
      "会話履歴のファイルの形が想定と違うため、保存を止めました（ファイルは変更していません）";
  const std::string unreadable = "会話履歴のファイルを読み取れないため、保存を止めました（ファイルは変更していません）: ";
  // message_start is just the beginning of the message, because the unreadable kind goes on with
  // details after the colon.
  struct Case {
    const char* what;
    std::string stored;
    std::string message_start;
  } cases[] = {
      {"an array", "[]", shape},
      {"conversations not a list", R"({"conversations": {"a": 1}, "v": 1})", shape},
      {"a number", "7", shape},
      {"broken JSON", R"({"conversations": [)", unreadable},
      {"a byte-order mark", "\xEF\xBB\xBF{}", unreadable},
  };
  for (const Case& c : cases) {
    put(c.stored);
    auto saved = apply({conv("a", "1")});
    ASSERT_FALSE(saved) << c.what;
    EXPECT_EQ(saved.error().substr(0, c.message_start.size()), c.message_start) << c.what;
    EXPECT_EQ(read_bytes(file()), c.stored) << c.what;
    // A refusal must come before the backup and the temporary file are made, so the folder still
    // holds the one file.
    EXPECT_EQ(names_in(config_), std::vector<std::string>{"ask_history.json"}) << c.what;
  }
}

TEST_F(AskHistory, EmptyOrNullListsCountAsNoConversations) {
  for (const std::string stored : {"", "  \n", R"({"v": 1})", R"({"conversations": null, "other": 2})"}) {
    put(stored);
    auto saved = apply({conv("a", "1")});
    ASSERT_TRUE(saved) << stored << ": " << saved.error();
    // The saved content is built afresh from the conversations and "v": the stored "other" key of
    // the last case does not survive.
    EXPECT_EQ(saved->content, (Json{{"conversations", {conv("a", "1")}}, {"v", 1}})) << stored;
  }
}

TEST_F(AskHistory, MergeKeepsTheLaterCopyAndHonoursDeletes) {
  put(Json{{"conversations", {conv("old", "5", "stored"), conv("same", "5", "stored"), conv("gone", "9"),
                              Json{{"updated", "8"}}, conv("", "7")}},
           {"v", 1}}
          .dump());
  // Against the stored copies, old comes with 4 < 5 and loses, same ties at 5 and wins, and gone
  // is newer with 10 but is also in the deletes. The entries without a usable id, and the one that
  // is an array, are skipped without failing the save.
  auto saved = apply({conv("old", "4", "upsert"), conv("same", "5", "upsert"), conv("gone", "10"),
                      conv("new", "6"), conv("", "9"), Json{{"updated", "9"}}, Json::array()},
                     {"gone"});
  ASSERT_TRUE(saved) << saved.error();
  const Json& list = saved->content["conversations"];
  // Newest first; equal `updated` keep their order; no id, an empty id and deleted ids are gone.
  EXPECT_EQ(ids_of(list), (std::vector<std::string>{"new", "old", "same"}));
  EXPECT_EQ(list[1]["title"], "stored") << "an older upsert leaves the stored copy";
  EXPECT_EQ(list[2]["title"], "upsert") << "an equal one replaces it";
}

TEST_F(AskHistory, TwoWindowsContinuingOneConversationLoseNoExchange) {
  // Makes a valid time for a single digit only, so the seconds used in this test stay between 0
  // and 9.
  const auto at = [](int second) { return "2026-01-01T00:00:0" + std::to_string(second) + ".000Z"; };
  const auto said = [&](const std::string& role, const std::string& text, int second) {
    return Json{{"role", role}, {"text", text}, {"created", at(second)}};
  };
  const auto copy = [&](const std::string& title, int updated, std::vector<Json> messages) {
    Json c = conv("c", at(updated), title);
    c["messages"] = Json(std::move(messages));
    return c;
  };
  // q1 and a1 share second 1, so the time alone cannot order them; the merge has to keep the
  // question ahead of its answer.
  const Json q1 = said("q", "q1", 1), a1 = said("a", "a1", 1);
  const Json q2 = said("q", "q2", 2), a2 = said("a", "a2", 3);
  const Json q3 = said("q", "q3", 4), a3 = said("a", "a3", 5);
  const Json q4 = said("q", "q4", 6), a4 = said("a", "a4", 7);
  // Window 1 asks, window 2 reads that and asks, window 1 asks again without reading, and window 2
  // too.
  ASSERT_TRUE(apply({copy("one", 1, {q1, a1})}));
  ASSERT_TRUE(apply({copy("two", 3, {q1, a1, q2, a2})}));
  // This copy lacks q2 and a2, yet is newer than the stored one (5 > 3). Its title wins, but the
  // messages are joined, so the file now holds q1, a1, q2, a2, q3, a3.
  ASSERT_TRUE(apply({copy("one", 5, {q1, a1, q3, a3})}));
  // Window 2 has never seen q3 and a3. They stay, and fall between a2 (second 3) and q4 (second
  // 6).
  auto saved = apply({copy("two", 7, {q1, a1, q2, a2, q4, a4})});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->content, (Json{{"conversations", {copy("two", 7, {q1, a1, q2, a2, q3, a3, q4, a4})}}, {"v", 1}}));
  EXPECT_EQ(Json::parse(read_bytes(file())), saved->content);

  // A late write of an older copy leaves the stored fields but still adds what only it holds.
  const Json late = said("q", "late", 8);
  // With 6 < 7 the title "stale" and its time are ignored, while the message from second 8 is
  // still added at the end.
  saved = apply({copy("stale", 6, {q1, a1, late})});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->content["conversations"][0], copy("two", 7, {q1, a1, q2, a2, q3, a3, q4, a4, late}));

  // A deletion still takes the whole conversation, and the deleting window's copy does not bring
  // it back.
  saved = apply({copy("one", 9, {q1, a1, q3, a3})}, {"c"});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->content["conversations"], Json::array());
}

TEST_F(AskHistory, MaxIsClampedToOneAndAThousand) {
  std::vector<Json> many;
  // Starting at 100000 gives the times the same number of digits, so text order and number order
  // agree and c1004 is the newest.
  for (int i = 0; i < 1005; ++i) many.push_back(conv("c" + std::to_string(i), std::to_string(100000 + i)));
  auto capped = apply(many, {}, 5000);
  ASSERT_TRUE(capped) << capped.error();
  EXPECT_EQ(capped->content["conversations"].size(), 1000u);
  EXPECT_EQ(capped->content["conversations"][0]["id"], "c1004");
  // A save without changes still applies max to what is stored: 0 is raised to 1, and the 1000
  // conversations shrink to the newest.
  auto one = apply({}, {}, 0);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(ids_of(one->content["conversations"]), std::vector<std::string>{"c1004"});
}

TEST_F(AskHistory, EveryWriteRefreshesTheBackupAndLeavesNoTemporary) {
  ASSERT_TRUE(apply({conv("a", "1")}));
  const std::string first = read_bytes(file());
  // The first save had no earlier file to copy; this one does, so the backup appears now.
  ASSERT_TRUE(apply({}));
  EXPECT_EQ(names_in(config_), (std::vector<std::string>{"ask_history.bak.json", "ask_history.json"}));
  EXPECT_EQ(read_bytes(config_ / "ask_history.bak.json"), first);
  EXPECT_EQ(read_bytes(file()), first) << "nothing changed, the file is written again the same";
}

TEST_F(AskHistory, ATemporaryThatCannotBeWrittenStopsBeforeTheFile) {
  ASSERT_TRUE(apply({conv("a", "1")}));
  const std::string before = read_bytes(file());
  // A folder that is not empty sits where the temporary file would go, so it can neither be opened
  // for writing nor simply be replaced. The save has to fail before it touches the real file.
  fs::create_directories(config_ / "ask_history.json.tmp" / "blocked");
  auto saved = apply({conv("b", "2")});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("会話履歴の保存に失敗: ", 0), 0u) << saved.error();
  EXPECT_EQ(read_bytes(file()), before);
}

TEST_F(AskHistory, TheStampChangesWithEverySaveAndOnlyThen) {
  // Without a file the stamp is the empty text, which a stamp of an existing file must differ
  // from.
  EXPECT_EQ(ask_history_stamp(), "");
  ASSERT_TRUE(apply({conv("a", "2")}));
  const std::string first = ask_history_stamp();
  EXPECT_NE(first, "");
  EXPECT_EQ(ask_history_stamp(), first);
  // The same content written again is still a new file.
  ASSERT_TRUE(apply({}));
  const std::string second = ask_history_stamp();
  EXPECT_NE(second, first);
  // A change made without ask_history_apply also shows in the stamp, so it follows the file and
  // not the saves of this process.
  put("{}");
  EXPECT_NE(ask_history_stamp(), second);
}

TEST_F(AskHistory, TheAnswerToASaveNamesTheOrderAndOnlyTheCopiesSent) {
  ASSERT_TRUE(apply({conv("a", "1", "first"), conv("b", "3")}));
  const std::string read_here = ask_history_stamp();
  // Another window writes in between: the next save's `before` no longer matches what was read.
  Json other = conv("c", "4", "other");
  other["messages"] = Json::array({Json{{"role", "q"}, {"text", std::string(1000, 'x')}}});
  ASSERT_TRUE(apply({other}));
  const std::string after_other = ask_history_stamp();
  ASSERT_NE(after_other, read_here);

  const AskHistoryChanges changes{{conv("a", "5", "again")}, {"b"}, 300};
  auto saved = ask_history_apply(lock_, changes);
  ASSERT_TRUE(saved) << saved.error();
  // `order` lists the ids that remain, newest first, and `changed` carries the merged copy of what
  // this window sent. `before` is the stamp the save found on starting: a window that last read
  // another stamp can tell that it missed a change.
  const Json answer = ask_history_save_answer(*saved, changes);
  EXPECT_EQ(answer, (Json{{"v", 1},
                          {"order", {"a", "c"}},
                          {"changed", {conv("a", "5", "again")}},
                          {"before", after_other},
                          {"stamp", ask_history_stamp()}}));
  EXPECT_EQ(answer.dump().find(std::string(1000, 'x')), std::string::npos) << "the other window's text stays home";

  // A sent conversation that the save dropped (older than the kept ones beyond max) is not named.
  const AskHistoryChanges dropped{{conv("z", "0")}, {}, 2};
  saved = ask_history_apply(lock_, dropped);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(ask_history_save_answer(*saved, dropped)["changed"], Json::array());
}

// Loading passes on even an array; the shape is judged when a save is applied, not here.
TEST_F(AskHistory, LoadGivesTheStoredValueWhateverItsShape) {
  EXPECT_TRUE(ask_history_load().is_null());
  put("[]");
  EXPECT_EQ(ask_history_load(), Json::array());
}

}  // namespace
}  // namespace tovra
