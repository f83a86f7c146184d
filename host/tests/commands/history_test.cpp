/*
 * Drives the history commands (snapshot, list, read and clear) against real folders and checks
 * both what they return and what they leave on disk. A snapshot compares the document with the
 * last recorded version and, if it differs, adds a version file and an entry in index.json; a
 * listing reads that index and repairs it from what lies in the folder. HistoryFixture hands the
 * commands their clock and data folder through HistoryEnv, and its clock moves by a second per
 * snap, so version names can be worked out beforehand. Several tests plant a damaged, linked or
 * half-written folder first and then call a command on it.
 */
#include "commands/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "commands/history_names.h"
#include "fifo_guard.h"
#include "store/os_error.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;

// A document "doc.md" in a temporary folder, a clock that the test sets, and a local data folder
// of its own.
struct HistoryFixture {
  // Must stay the first member: data_root, doc and hist are built from its path, and members are
  // initialised in the order they are declared.
  TempFolder dir;
  std::uint64_t ms = 1'700'000'000'000;
  std::optional<fs::path> data_root = dir.path() / "data";
  // Both callbacks capture this and read the members at the time of the call, so a test can change
  // ms or reset data_root later and the commands see it. For the same reason a fixture must not be
  // copied or moved, as the callbacks would still point at the old object.
  HistoryEnv env{[this] { return ms; },
                 [this]() -> Result<fs::path> {
                   if (!data_root) return fail("no data folder");
                   return *data_root;
                 }};
  std::string doc = dir.file("doc.md");
  fs::path hist = dir.path() / ".tovra-history" / "doc.md";

  // Overwrites the document and takes a snapshot of it. The command's result has two layers: an
  // error, or a success that may hold no entry because nothing needed recording. An error is
  // reported as a test failure here and then also comes back as nullopt, so callers can only tell
  // the two apart by that report.
  std::optional<HistEntry> snap(const std::string& content, const std::string& origin = "save") {
    TempFolder::overwrite(doc, content);
    auto r = history_snapshot(doc, origin, env);
    EXPECT_TRUE(r) << r.error();
    // Moves the clock on even when nothing was recorded. The stamp in a version name counts whole
    // seconds, so the next version gets a later stamp.
    ms += 1000;
    return r ? *r : std::nullopt;
  }
  std::vector<HistEntry> list() {
    auto r = history_list(doc, env);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<HistEntry>{};
  }
  std::vector<std::string> version_files() const {
    std::vector<std::string> out;
    for (const auto& name : testing::names_in(hist)) {
      // Leaves out index.json, temporaries and foreign files, so the result can be held against
      // the number of versions.
      if (is_version_name(name)) out.push_back(name);
    }
    return out;
  }
};

std::vector<std::uint32_t> numbers(const std::vector<HistEntry>& entries) {
  std::vector<std::uint32_t> out;
  for (const auto& e : entries) out.push_back(e.n);
  return out;
}

TEST(HistoryNames, HashesAndVersionNames) {
  EXPECT_EQ(fnv1a_hex(""), "cbf29ce484222325");
  // This hash begins with a zero, so the text has to be padded to 16 digits.
  EXPECT_EQ(fnv1a_hex("A\n"), "09089c07b5a14cd2");

  // The check is on shape alone: a small v, four digits, an underscore, eight digits, a hyphen,
  // six digits and .md. A date that cannot exist, such as 99999999, passes, while one digit too
  // few or too many, a capital letter or any leading path fails.
  const struct {
    const char* name;
    bool ok;
  } names[] = {
      {"v0001_20240102-030405.md", true},  {"v9999_99999999-999999.md", true},
      {"v0001_20240102-03040.md", false},  {"v0001_20240102-0304055.md", false},
      {"V0001_20240102-030405.md", false}, {"v000a_20240102-030405.md", false},
      {"v0001-20240102_030405.md", false}, {"v0001_20240102-030405.MD", false},
      {"index.json", false},               {"../a.md", false},
      {"/x/v0001_20240102-030405.md", false},
  };
  for (const auto& c : names) EXPECT_EQ(is_version_name(c.name), c.ok) << c.name;

  EXPECT_EQ(version_file_name(7, "20240102-030405"), "v0007_20240102-030405.md");
  // The name has room for four digits, so the number is taken modulo 10,000: 10,001 becomes 0001.
  // The full number lives in the index entry.
  EXPECT_EQ(version_file_name(10'001, "20240102-030405"), "v0001_20240102-030405.md");

  const char* saved = std::getenv("TZ");
  // Copied at once because setenv may invalidate the pointer that getenv returned. The pointer
  // itself is used afterwards just to tell whether TZ was set at all.
  const std::string before = saved ? saved : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(local_stamp(0), "19700101-000000");
  // 1,704,164,645 is 97,445 seconds after the start of 2024 in UTC: one day (86,400) and 11,045
  // seconds, which is 3 h 4 min 5 s. Without the fixed time zone the expected text would depend on
  // the machine.
  EXPECT_EQ(local_stamp(1'704'164'645), "20240102-030405");
  // An unset TZ and an empty one mean different things, so the old state is restored exactly;
  // later tests in this process build names from the local time too.
  if (saved) ::setenv("TZ", before.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(HistorySnapshot, WritesTheVersionAndTheIndexExactly) {
  HistoryFixture h;
  // A byte-order mark, CRLF line ends and multi-byte characters would each show up as a difference
  // if the text were normalised on its way to the version file.
  const std::string text = "\xEF\xBB\xBF# 見出し\r\n本文\r\n";
  auto first = h.snap(text, "open");
  ASSERT_TRUE(first);
  // The fixture's clock starts at 1,700,000,000,000 ms, hence this number of seconds. Going
  // through local_stamp keeps the expected name right in any time zone.
  const std::string name = version_file_name(1, local_stamp(1'700'000'000));
  EXPECT_EQ(first->name, name);
  EXPECT_EQ(read_bytes((h.hist / name).string()), text) << "the version is the file's bytes, unchanged";
  // Compared as a whole, so member order, the two-space indent and the missing newline at the end
  // are all fixed. The size counts bytes, not characters, and ts is the clock's value in
  // milliseconds.
  EXPECT_EQ(read_bytes((h.hist / "index.json").string()),
            "{\n"
            "  \"version\": 1,\n"
            "  \"file\": \"doc.md\",\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"n\": 1,\n"
            "      \"name\": \"" + name + "\",\n"
            "      \"ts\": 1700000000000,\n"
            "      \"hash\": \"" + fnv1a_hex(text) + "\",\n"
            "      \"size\": " + std::to_string(text.size()) + ",\n"
            "      \"origin\": \"open\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(testing::names_in(h.hist), (std::vector<std::string>{"index.json", name})) << "no temporary file left";
}

TEST(HistorySnapshot, RecordsOnlyWhatDiffersFromTheLastVersion) {
  // Exactly at the limit. The second step of that case adds one byte, and the call still succeeds
  // but holds no entry: too large counts as nothing to record, not as an error.
  const std::string max(kHistoryMaxBytes, 'a');
  const struct {
    const char* name;
    std::vector<std::string> contents;
    std::vector<bool> recorded;
  } cases[] = {
      {"an unchanged file gives null", {"A\n", "A\n"}, {true, false}},
      {"A, B, A gives three versions: only the last one is compared", {"A\n", "B\n", "A\n"}, {true, true, true}},
      {"2 MiB is recorded, one byte more is not", {max, max + "b"}, {true, false}},
      {"an empty file is a version", {"", "x", ""}, {true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryFixture h;
    std::uint32_t expected_n = 0;
    for (std::size_t i = 0; i < c.contents.size(); ++i) {
      const std::string index_before = read_bytes((h.hist / "index.json").string());
      // Before the first step there is no history folder to list. The empty value goes unused,
      // since the first step of every case is recorded.
      const auto files_before = i ? testing::names_in(h.hist) : std::vector<std::string>{};
      auto entry = h.snap(c.contents[i]);
      ASSERT_EQ(entry.has_value(), c.recorded[i]) << "step " << i;
      if (entry) {
        // The expected number grows only when a version is recorded, so a skipped snapshot must
        // not use one up. For A, A it ends at 1; for A, B, A it ends at 3.
        EXPECT_EQ(entry->n, ++expected_n);
        EXPECT_EQ(entry->size, c.contents[i].size());
        EXPECT_EQ(entry->origin, "save");
      } else {
        EXPECT_EQ(read_bytes((h.hist / "index.json").string()), index_before) << "nothing is written";
        EXPECT_EQ(testing::names_in(h.hist), files_before);
      }
    }
    EXPECT_EQ(h.list().size(), expected_n);
  }
}

TEST(HistorySnapshot, KeepsFiftyVersionsAndCountsPastTenThousand) {
  HistoryFixture h;
  // The contents have to differ from one step to the next, or the snapshot would record nothing.
  // With 51 versions and room for 50, number 1 drops out of the index and its file goes with it,
  // leaving 2 to 51.
  for (int i = 1; i <= 51; ++i) ASSERT_TRUE(h.snap("v" + std::to_string(i)));
  auto entries = h.list();
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries.front().n, 2u);
  EXPECT_EQ(entries.back().n, 51u);
  EXPECT_EQ(h.version_files().size(), 50u) << "the file of version 1 is deleted";
  EXPECT_FALSE(fs::exists(h.hist / version_file_name(1, local_stamp(1'700'000'000))));

  // Starts from a hand-made index whose last number is 9999, which avoids taking thousands of
  // snapshots. The version file must exist as well, because a listing drops entries that have no
  // file.
  HistoryFixture high;
  fs::create_directories(high.hist);
  TempFolder::overwrite((high.hist / "v9999_20240101-000000.md").string(), "old");
  TempFolder::overwrite((high.hist / "index.json").string(),
                        R"({"version":1,"file":"doc.md","entries":[{"n":9999,"name":"v9999_20240101-000000.md",)"
                        R"("ts":1,"hash":"0000000000000000","size":3,"origin":"save"}]})");
  auto a = high.snap("next");
  auto b = high.snap("after");
  ASSERT_TRUE(a && b);
  // The entry goes on counting to 10,000 while the file name wraps round to v0000. The list
  // therefore has to keep the order of the entries: sorted by name, v0000 and v0001 would come
  // before v9999.
  EXPECT_EQ(a->n, 10'000u);
  EXPECT_EQ(a->name.substr(0, 6), "v0000_");
  EXPECT_EQ(b->n, 10'001u);
  EXPECT_EQ(b->name.substr(0, 6), "v0001_");
  EXPECT_EQ(numbers(high.list()), (std::vector<std::uint32_t>{9999, 10'000, 10'001}));
}

TEST(HistorySnapshot, FailuresSayWhatWentWrong) {
  HistoryFixture h;
  fs::create_directory(h.dir.path() / "folder.md");
  // Opening a pipe that has no writer normally blocks the reader. The calls below run under a
  // guard, so a snapshot that waits on the pipe fails the test instead of hanging it.
  ASSERT_TRUE(testing::make_fifo(h.dir.file("pipe.md")));
  h.dir.write("bad.md", "a\xFF");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {h.dir.file("bad.md"), h.dir.file("bad.md") + ": stream did not contain valid UTF-8"},
      {h.dir.file("folder.md"), h.dir.file("folder.md") + ": " + os_error_text(EISDIR)},
      {h.dir.file("pipe.md"), h.dir.file("pipe.md") + ": not a regular file"},
      {h.dir.file("missing.md"), h.dir.file("missing.md") + ": " + os_error_text(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = testing::without_blocking(h.dir.file("pipe.md"), [&] { return history_snapshot(c.path, "open", h.env); });
    ASSERT_TRUE(r) << "the snapshot blocked on a pipe";
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error(), c.message);
  }
  EXPECT_FALSE(fs::exists(h.dir.path() / ".tovra-history")) << "nothing is created for a failed read";

  // A folder the user cannot write into.
  TempFolder::overwrite(h.doc, "x");
  // The document stays readable for other users and the folder below can be entered but not
  // written to. The read therefore succeeds, and the refusal comes from creating the history
  // folder.
  fs::permissions(h.doc, fs::perms(0644));
  fs::permissions(h.dir.path(), fs::perms(0555));
  Result<std::optional<HistEntry>> refused = std::optional<HistEntry>();
  {
    // Root is not held back by permission bits, so the call has to run without root rights. The
    // object lives just for this block, which is why the result is declared outside it.
    testing::Unprivileged as_user;
    if (!as_user.ok()) GTEST_SKIP() << "cannot drop root rights for a permission test";
    refused = history_snapshot(h.doc, "open", h.env);
  }
  // Comes before the assertions, because a failing ASSERT returns at once and would leave the
  // folder write-protected.
  fs::permissions(h.dir.path(), fs::perms::owner_all);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "履歴フォルダを作成できません: " + (h.dir.path() / ".tovra-history").string() + ": " +
                                 os_error_text(EACCES));
}

// A version file without an index entry would be invisible to a listing, so when the index cannot
// be saved the snapshot must fail and leave no version file behind.
TEST(HistorySnapshot, AnIndexThatCannotBeSavedLeavesNoVersionOutsideIt) {
  HistoryFixture h;
  fs::create_directories(h.hist / "index.json");  // a folder where the index should go
  TempFolder::overwrite(h.doc, "text");
  auto r = history_snapshot(h.doc, "save", h.env);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("履歴の索引を保存できません: ")) << r.error();
  EXPECT_TRUE(h.version_files().empty());
}

TEST(HistoryList, RebuildsADamagedIndexFromTheVersionFiles) {
  // Sound in itself, so that a case below is damaged just by what surrounds or alters it. It names
  // a file that is not in the folder: if a damaged index were accepted, the entry would be dropped
  // and the list would come back empty, not with three versions.
  const std::string entry = R"({"n":1,"name":"v0001_20240101-000000.md","ts":5,"hash":"h","size":1,"origin":"save"})";
  const std::string good_tail = R"(],"file":"doc.md","version":1})";
  const struct {
    const char* name;
    std::optional<std::string> index;  // nothing: no index.json
  } damaged[] = {
      {"no index", std::nullopt},
      {"empty", ""},
      {"truncated", R"({"version":1,"file":"doc.md","entries":[)" + entry},
      {"an array of the wrong length", R"([1,"doc.md"])"},
      {"a duplicate member", R"({"version":1,"file":"doc.md","file":"doc.md","entries":[)" + entry + "]}"},
      {"a duplicate member in an entry", R"({"entries":[{"n":1,"n":1,"name":"v0001_20240101-000000.md","ts":5,"hash":"h","size":1,"origin":"save"})" + good_tail},
      {"trailing text", R"({"entries":[)" + entry + good_tail + " x"},
      {"a byte-order mark", "\xEF\xBB\xBF" R"({"entries":[)" + entry + good_tail},
      {"an entry missing a member", R"({"entries":[{"n":1,"name":"v0001_20240101-000000.md","ts":5,"hash":"h","size":1})" + good_tail},
      {"a negative number", R"({"entries":[{"n":-1,"name":"v0001_20240101-000000.md","ts":5,"hash":"h","size":1,"origin":"save"})" + good_tail},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    HistoryFixture h;
    fs::create_directories(h.hist);
    // Taken over 10,000 versions: by name alone "v0000" would come first.
    const struct {
      const char* name;
      const char* bytes;
      std::int64_t mtime;
    } files[] = {
        {"v0000_20240101-000003.md", "newest", 1'704'067'203},
        {"v9998_20240101-000001.md", "oldest", 1'704'067'201},
        {"v9999_20240101-000002.md", "middle", 1'704'067'202},
    };
    for (const auto& f : files) {
      const fs::path p = h.hist / f.name;
      TempFolder::overwrite(p.string(), f.bytes);
      // The first element is the access time and the second the modification time. The extra
      // 250,000,000 ns are a quarter of a second, which must survive as the last three digits of
      // ts: 1,704,067,201,250.
      const struct timespec times[2] = {{f.mtime, 250'000'000}, {f.mtime, 250'000'000}};
      ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    TempFolder::overwrite((h.hist / "notes.txt").string(), "not a version");
    if (c.index) TempFolder::overwrite((h.hist / "index.json").string(), *c.index);

    auto entries = h.list();
    ASSERT_EQ(entries.size(), 3u);
    // A rebuilt number comes from the four digits in the name, so v0000 gives 0 and not 10,000,
    // while the order runs from the oldest to the newest.
    EXPECT_EQ(numbers(entries), (std::vector<std::uint32_t>{9998, 9999, 0}));
    EXPECT_EQ(entries[0].name, "v9998_20240101-000001.md");
    EXPECT_EQ(entries[0].ts, 1'704'067'201'250u);
    EXPECT_EQ(entries[0].hash, fnv1a_hex("oldest"));
    EXPECT_EQ(entries[0].size, 6u);
    // The files do not tell why a version was taken, so rebuilt entries get the origin "open".
    EXPECT_EQ(entries[0].origin, "open");
    auto stored = parse_hist_index(read_bytes((h.hist / "index.json").string()));
    ASSERT_TRUE(stored) << "the rebuilt index is written";
    EXPECT_EQ(numbers(stored->entries), numbers(entries));

    auto next = h.snap("fourth");
    ASSERT_TRUE(next);
    // The next number is that of the last entry plus one, here 0 + 1. Counting from the highest
    // number instead would give 10,000.
    EXPECT_EQ(next->n, 1u);
    EXPECT_TRUE(fs::exists(h.hist / "v9998_20240101-000001.md")) << "the oldest version is still there";
  }
}

TEST(HistoryList, DropsEntriesThatNameNoVersionFile) {
  HistoryFixture h;
  ASSERT_TRUE(h.snap("one"));
  ASSERT_TRUE(h.snap("two"));
  auto entries = h.list();
  ASSERT_EQ(entries.size(), 2u);
  // Entries that name the index itself, a path outside, or a file deleted by hand.
  HistIndex crafted{1, "old-name.md", entries};
  crafted.entries.push_back(HistEntry{3, "index.json", 1, "h", 1, "save"});
  crafted.entries.push_back(HistEntry{4, "../a.md", 1, "h", 1, "save"});
  fs::remove(h.hist / entries[0].name);
  TempFolder::overwrite((h.hist / "index.json").string(), hist_index_text(crafted));

  auto kept = h.list();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, entries[1].name);
  // A rebuild would have set this to "open", so "save" proves that the entry came from the index.
  EXPECT_EQ(kept[0].origin, "save") << "a readable index is kept, not rebuilt";
  auto stored = parse_hist_index(read_bytes((h.hist / "index.json").string()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->file, "doc.md");
  EXPECT_EQ(stored->entries.size(), 1u);

  // The same index as an array of values is read too.
  TempFolder::overwrite((h.hist / "index.json").string(),
                        "[1, \"doc.md\", [[" + std::to_string(kept[0].n) + ", \"" + kept[0].name +
                            "\", 9, \"h\", 3, \"manual\"]]]\n\t");
  auto from_array = h.list();
  ASSERT_EQ(from_array.size(), 1u);
  EXPECT_EQ(from_array[0].origin, "manual");


  HistoryFixture fresh;
  EXPECT_TRUE(fresh.list().empty()) << "no history folder: an empty list";
  EXPECT_FALSE(fs::exists(fresh.dir.path() / ".tovra-history")) << "listing creates nothing";
}

TEST(HistoryRead, AnswersOnlyVersionNames) {
  HistoryFixture h;
  auto entry = h.snap("# old\r\n");
  ASSERT_TRUE(entry);
  auto ok = history_read(h.doc, entry->name, h.env);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "# old\r\n");

  h.dir.write("secret.md", "secret");
  // Joined to the history folder, "../../secret.md" leads up to the real secret.md beside the
  // document, and index.json exists too. A refusal therefore has to come from the form of the
  // name, not from a file that is missing.
  const std::vector<std::string> bad_names = {"index.json", "../a.md", "../../secret.md", h.dir.file("secret.md"),
                                              "v0001_20240101-00000.md", "v0001_20240101-0000000.md"};
  for (const auto& bad : bad_names) {
    auto r = history_read(h.doc, bad, h.env);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "不正な版の名前です: " + bad);
  }
  // A well-formed name passes the check and fails at the read. The message carries just the name,
  // not the full path.
  auto missing = history_read(h.doc, "v0009_20240101-000000.md", h.env);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "v0009_20240101-000000.md: " + os_error_text(ENOENT));
}

TEST(HistoryClear, RemovesOneDocumentsHistoryAndTheEmptyFolder) {
  HistoryFixture h;
  ASSERT_TRUE(history_clear(h.doc, h.env)) << "no history is no failure";
  EXPECT_FALSE(fs::exists(h.dir.path() / ".tovra-history"));

  ASSERT_TRUE(h.snap("a"));
  const std::string other = h.dir.write("other.md", "b");
  // The star unwraps the result, so the assertion asks for a recorded version and not merely for a
  // call without error.
  ASSERT_TRUE(*history_snapshot(other, "open", h.env));
  ASSERT_TRUE(history_clear(h.doc, h.env));
  // Documents in one folder share .tovra-history, each with a subfolder of its own. Clearing one
  // must leave the shared folder in place as long as another document still has its history there.
  EXPECT_EQ(testing::names_in(h.dir.path() / ".tovra-history"), std::vector<std::string>{"other.md"});
  ASSERT_TRUE(history_clear(other, h.env));
  EXPECT_FALSE(fs::exists(h.dir.path() / ".tovra-history")) << "the last one takes the shared folder with it";
  EXPECT_EQ(read_bytes(h.doc), "a") << "the documents stay";
}

TEST(HistoryPaths, APathThatNamesNoFileReachesNoFolder) {
  HistoryFixture h;
  h.dir.write("keep/precious.md", "mine");
  const std::string keep = h.dir.file("keep");
  // Taken as a file name, ".." would turn keep/.tovra-history/.. into keep itself, and clearing
  // that history would delete precious.md. These paths must be turned down before any folder is
  // built from them. The root is refused earlier for having no parent, hence its own message.
  for (const std::string& path : {keep + "/..", keep + "/.", keep + "/", std::string("/")}) {
    SCOPED_TRACE(path);
    const std::string message = path == "/" ? "親フォルダが取得できません" : "ファイル名が取得できません";
    auto cleared = history_clear(path, h.env);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), message);
    auto listed = history_list(path, h.env);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), message);
    auto read = history_read(path, "v0001_20240101-000000.md", h.env);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), message);
  }
  EXPECT_EQ(read_bytes(h.dir.file("keep/precious.md")), "mine");
}

// Neither name is valid UTF-8, and both look the same once the bad byte is replaced for the index.
// The history folders must use the raw bytes, or the two documents would mix their versions.
TEST(HistoryPaths, NamesThatDifferInBytesKeepTheirOwnHistories) {
  HistoryFixture h;
  const std::string a = h.dir.write("a\xFF.md", "one");
  const std::string b = h.dir.write("a\xFE.md", "two");
  ASSERT_TRUE(*history_snapshot(a, "open", h.env));
  ASSERT_TRUE(*history_snapshot(b, "open", h.env));
  auto listed = history_list(a, h.env);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(*history_read(a, (*listed)[0].name, h.env), "one");
  auto stored = parse_hist_index(read_bytes((h.dir.path() / ".tovra-history" / "a\xFF.md" / "index.json").string()));
  ASSERT_TRUE(stored);
  // The bytes EF BF BD are the replacement character U+FFFD, since JSON text has to be valid
  // UTF-8. The file member is thus no reliable key for finding the document.
  EXPECT_EQ(stored->file, "a\xEF\xBF\xBD.md");
}

TEST(HistoryPaths, DocumentsOfAssistantFoldersKeepTheirHistoryInTheDataFolder) {
  HistoryFixture h;
  const std::string doc = h.dir.write("work/.Claude/notes/a.md", "A\n");
  const fs::path folder = h.dir.path() / "work" / ".Claude" / "notes";
  auto entry = history_snapshot(doc, "open", h.env);
  ASSERT_TRUE(entry && *entry) << (entry ? "" : entry.error());
  // The key is the hash of the folder that holds the document, not of the assistant folder above
  // it. A hash cannot be turned back into a path, so source.txt next to the histories records
  // which folder it stands for.
  const fs::path key = *h.data_root / "history" / fnv1a_hex(folder.string());
  EXPECT_TRUE(fs::exists(key / "a.md" / (*entry)->name));
  EXPECT_EQ(read_bytes((key / "source.txt").string()), folder.string() + "\n");
  EXPECT_FALSE(fs::exists(folder / ".tovra-history"));

  // A second folder differing only in case is another folder here.
  const std::string twin = h.dir.write("work/.Claude/Notes/a.md", "B\n");
  ASSERT_TRUE(*history_snapshot(twin, "open", h.env));
  EXPECT_TRUE(fs::exists(*h.data_root / "history" / fnv1a_hex((h.dir.path() / "work/.Claude/Notes").string())));
  EXPECT_EQ(history_list(doc, h.env)->size(), 1u);

  // The note is written once and never rewritten.
  TempFolder::overwrite((key / "source.txt").string(), "edited");
  TempFolder::overwrite(doc, "C\n");
  ASSERT_TRUE(*history_snapshot(doc, "save", h.env));
  EXPECT_EQ(read_bytes((key / "source.txt").string()), "edited");
  ASSERT_TRUE(history_clear(doc, h.env));
  EXPECT_EQ(testing::names_in(key), std::vector<std::string>{"source.txt"}) << "the key folder keeps its note";

  // The folder name has to match as a whole: a longer name with the same beginning is an ordinary
  // folder and keeps its history beside the document.
  const std::string near = h.dir.write("work/.claudex/a.md", "x");
  ASSERT_TRUE(*history_snapshot(near, "open", h.env));
  EXPECT_TRUE(fs::exists(h.dir.path() / "work" / ".claudex" / ".tovra-history" / "a.md"));

  for (const char* agent : {".agents", ".CODEX"}) {
    // The search works on the path alone, as nothing is created here, and ignores case. It returns
    // the document's own folder, the one that gets hashed, and not the assistant folder that
    // matched.
    auto found = find_agent_dir_ancestor(h.dir.path() / agent / "x" / "a.md");
    ASSERT_TRUE(found && *found) << agent;
    EXPECT_EQ(**found, h.dir.path() / agent / "x");
  }

  // From here the environment's callback fails. The snapshot must report that and must not fall
  // back to a history folder next to the document.
  h.data_root.reset();
  auto nowhere = history_snapshot(doc, "save", h.env);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "履歴の保存先（LOCALAPPDATA）が見つかりません");
}

// A folder from a cloned repository or an unpacked archive can hold links where the history's own
// folders and files go. Whatever a link points at stays as it was, and the command says which
// path it refused. The document's own folder may still be reached through a link of the user's.
TEST(HistoryLinks, PlantedLinksAreRefusedAndWhatTheyPointAtStays) {
  const std::string loop = ": " + os_error_text(ELOOP);
  // The clock is fixed, so the name of the first version is known beforehand and a link can be
  // planted under it.
  const std::string first_version = version_file_name(1, local_stamp(1'700'000'000));
  struct Case {
    const char* what;
    const char* doc;  // below the fixture's folder
    std::function<void(const fs::path& dir)> plant;
    const char* refused;  // the message's start, or nothing when the version is recorded
    std::string at;       // the refused path, below the fixture's folder
    // True where the link stands on the way to the document's history folder, since clearing would
    // have to pass through it. A link inside that folder can be removed as a link, so clearing
    // succeeds.
    bool clear_refused;
  };
  const Case cases[] = {
      {"index.json links out of the folder", "repo/README.md",
       [](const fs::path& d) {
         fs::create_directories(d / "repo/.tovra-history/README.md");
         // A relative link is resolved from the folder it lies in: three steps up from README.md's
         // history folder is the fixture's folder, where victim.txt is.
         fs::create_symlink("../../../victim.txt", d / "repo/.tovra-history/README.md/index.json");
       },
       "履歴の索引を保存できません: ", "repo/.tovra-history/README.md/index.json", false},
      {"a linked .tovra-history", "repo/README.md",
       [](const fs::path& d) { fs::create_directory_symlink(d / "elsewhere", d / "repo/.tovra-history"); },
       "履歴フォルダを作成できません: ", "repo/.tovra-history", true},
      {"a linked per-file folder", "repo/README.md",
       [](const fs::path& d) {
         fs::create_directories(d / "repo/.tovra-history");
         fs::create_directory_symlink("../../elsewhere", d / "repo/.tovra-history/README.md");
       },
       "履歴フォルダを作成できません: ", "repo/.tovra-history/README.md", true},
      {"a link under the next version's name", "repo/README.md",
       [&](const fs::path& d) {
         fs::create_directories(d / "repo/.tovra-history/README.md");
         fs::create_symlink(d / "victim.txt", d / "repo/.tovra-history/README.md" / first_version);
       },
       "履歴を書き込めません: ", "repo/.tovra-history/README.md/" + first_version, false},
      {"a linked history folder in the data folder", "repo/.claude/a.md",
       [](const fs::path& d) {
         fs::create_directories(d / "data");
         fs::create_directory_symlink(d / "elsewhere", d / "data/history");
       },
       "履歴フォルダを作成できません: ", "data/history", true},
      {"a linked source.txt is left alone", "repo/.claude/a.md",
       [](const fs::path& d) {
         const fs::path key = d / "data/history" / fnv1a_hex((d / "repo/.claude").string());
         fs::create_directories(key);
         fs::create_symlink(d / "victim.txt", key / "source.txt");
       },
       nullptr, "", false},
      {"a link inside the history folder goes as a link", "repo/README.md",
       [](const fs::path& d) {
         // Clearing deletes the tree below, and must unlink "out" rather than descend into it, or
         // keep.txt would be lost.
         fs::create_directories(d / "repo/.tovra-history/README.md/sub");
         fs::create_directory_symlink(d / "elsewhere", d / "repo/.tovra-history/README.md/sub/out");
       },
       nullptr, "", false},
      {"the document's folder reached through a link", "via/README.md",
       [](const fs::path& d) { fs::create_directory_symlink(d / "repo", d / "via"); }, nullptr, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryFixture h;
    const fs::path d = h.dir.path();
    const std::string victim = h.dir.write("victim.txt", "precious\n");
    h.dir.write("elsewhere/keep.txt", "mine\n");
    h.dir.write("repo/README.md", "# README\n");
    h.dir.write("repo/.claude/a.md", "# A\n");
    c.plant(d);
    const std::string doc = (d / c.doc).string();

    auto snap = history_snapshot(doc, "open", h.env);
    if (c.refused) {
      ASSERT_FALSE(snap);
      EXPECT_EQ(snap.error(), c.refused + (d / c.at).string() + loop);
    } else {
      ASSERT_TRUE(snap && *snap) << (snap ? "nothing recorded" : snap.error());
      EXPECT_EQ(history_list(doc, h.env)->size(), 1u);
    }
    (void)history_list(doc, h.env);
    auto cleared = history_clear(doc, h.env);
    if (c.clear_refused) {
      ASSERT_FALSE(cleared);
      EXPECT_EQ(cleared.error(), "履歴を削除できません: " + (d / c.at).string() + loop);
      EXPECT_TRUE(fs::is_symlink(d / c.at)) << "the link stays";
    } else {
      EXPECT_TRUE(cleared) << cleared.error();
      EXPECT_FALSE(fs::exists(d / "repo/.tovra-history"));
    }
    EXPECT_EQ(read_bytes(victim), "precious\n");
    EXPECT_EQ(testing::names_in(d / "elsewhere"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(read_bytes(h.dir.file("elsewhere/keep.txt")), "mine\n");
    EXPECT_EQ(read_bytes(h.dir.file("repo/README.md")), "# README\n");
  }
}

// What runs killed part way leave in a history folder: a version written whose index line never
// was, and temporaries never renamed into place. The next snapshot takes them away, and only them.
TEST(HistorySnapshot, RemovesWhatAKilledRunLeftBehind) {
  HistoryFixture h;
  ASSERT_TRUE(h.snap("one"));
  const std::string index_of_one = read_bytes((h.hist / "index.json").string());
  auto orphan = h.snap("two");
  ASSERT_TRUE(orphan);
  // Putting back the index from before the second snapshot leaves version 2 on disk with no entry,
  // just as if the run had stopped between the two writes.
  TempFolder::overwrite((h.hist / "index.json").string(), index_of_one);  // killed before the index save

  const std::string victim = h.dir.write("victim.txt", "precious\n");
  // Taken from the system clock and not from the fixture's, because files written here without a
  // set time get the system's. A temporary's age decides whether it counts as abandoned.
  const std::time_t two_minutes_ago = std::time(nullptr) - 120;
  auto plant = [&](const std::string& name, bool old) {
    TempFolder::overwrite((h.hist / name).string(), "left");
    if (!old) return;
    const struct timespec times[2] = {{two_minutes_ago, 0}, {two_minutes_ago, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (h.hist / name).c_str(), times, 0), 0);
  };
  plant(".index.json.0123456789abcdef.tmp", true);
  plant("." + orphan->name + ".fedcba9876543210.tmp", true);
  plant(".index.json.00000000000000aa.tmp", false);  // a write still under way
  plant(".notes.txt.0123456789abcdef.tmp", true);      // not a temporary of the history's files
  plant("notes.txt", true);
  // A link and a folder under version names are not version files, so the clean-up has to leave
  // them and the link's target alone.
  fs::create_symlink(victim, h.hist / "v0007_20240101-000000.md");
  fs::create_directory(h.hist / "v0008_20240101-000000.md");

  auto next = h.snap("three");
  ASSERT_TRUE(next);
  // The number follows the last index entry, so 2 is given out again. The name still differs from
  // the orphan's, because the clock has moved on by a second.
  EXPECT_EQ(next->n, 2u);
  const auto listed = h.list();
  ASSERT_EQ(listed.size(), 2u);
  const auto left = testing::names_in(h.hist);
  // Compared as sets, so order plays no part. Gone are the orphaned version and the two old
  // temporaries that belong to index.json and to a version file.
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
            (std::set<std::string>{"index.json", listed[0].name, listed[1].name, ".index.json.00000000000000aa.tmp",
                                   ".notes.txt.0123456789abcdef.tmp", "notes.txt", "v0007_20240101-000000.md",
                                   "v0008_20240101-000000.md"}));
  EXPECT_EQ(read_bytes(victim), "precious\n");
}

}  // namespace
}  // namespace tovra
