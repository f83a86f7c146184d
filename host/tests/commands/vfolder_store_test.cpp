/*
 * Checks how save_vfolder_store replaces the file .tovra-vfolders.json inside a given folder. Each
 * test works in temporary folders and reads the file back from disk, so both the returned Status
 * and the bytes left behind are judged. The cases cover exact copying, content refused for its
 * size or form, roots that are not folders, and things other than a regular file standing under
 * the store's name.
 */
#include "commands/vfolder_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <filesystem>
#include <string>

#include "fifo_guard.h"
#include "store/os_error.h"
#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;

const std::string kStore = ".tovra-vfolders.json";

TEST(SaveVFolderStore, WritesTheContentByteForByte) {
  TempFolder root;
  // Not the page's own layout on purpose: the command writes what it was given.
  const std::string content = "{\"version\":1,\n\t\"folders\": [\"2026/07/22/議事録\"], \"assign\": {\"a\\\\b.md\": 1}}  \n";
  ASSERT_TRUE(save_vfolder_store(root.path().string(), content));
  // The literal puts two backslashes into the file, the JSON escape for one. Parsing and writing
  // the value again would change the tab, the double space and the trailing newline, so equality
  // shows the text was not reformatted.
  EXPECT_EQ(read_bytes(root.file(kStore)), content);
  EXPECT_EQ(root.names(), std::vector<std::string>{kStore}) << "no temporary file is left behind";

  ASSERT_TRUE(save_vfolder_store(root.path().string(), "{}"));
  EXPECT_EQ(read_bytes(root.file(kStore)), "{}") << "a second save replaces the whole file";
}

TEST(SaveVFolderStore, RefusesAndLeavesTheOldStore) {
  TempFolder root;
  const std::string old = "{\"version\": 1}";
  root.write(kStore, old);
  const std::string r = root.path().string();
  // The wrapper takes 8 bytes, 6 before the run of letters and 2 after it, so this text lands
  // exactly on the limit. The refused case below subtracts 7 instead and is one byte longer.
  const std::string at_limit = "{\"x\":\"" + std::string(kVFolderStoreMaxBytes - 8, 'a') + "\"}";
  ASSERT_EQ(at_limit.size(), kVFolderStoreMaxBytes);
  // Valid JSON, 100000 arrays deep. A parser that recurses once per level could exhaust the stack
  // here, yet the case expects an ordinary refusal.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');

  const struct {
    const char* what;
    std::string root;
    std::string content;
    std::string expected;
  } cases[] = {
      {"one byte over the limit", r, "{\"x\":\"" + std::string(kVFolderStoreMaxBytes - 7, 'a') + "\"}",
       "仮想フォルダの情報が大きすぎます"},
      {"not JSON", r, "{\"version\": 1,", "仮想フォルダの情報の形式が不正です"},
      {"empty", r, "", "仮想フォルダの情報の形式が不正です"},
      {"an array", r, "[{\"version\": 1}]", "仮想フォルダの情報の形式が不正です"},
      {"a text", r, "\"{}\"", "仮想フォルダの情報の形式が不正です"},
      {"nested deeper than any stack", r, deep, "仮想フォルダの情報の形式が不正です"},
      {"a byte-order mark the page cannot read back", r, "\xEF\xBB\xBF{}", "仮想フォルダの情報の形式が不正です"},
      {"two values", r, "{} {}", "仮想フォルダの情報の形式が不正です"},
      {"no such folder", r + "/gone", "{}", "フォルダが見つかりません: " + r + "/gone"},
      {"a file as root", root.file(kStore), "{}", "フォルダが見つかりません: " + root.file(kStore)},
  };
  // The cases share one root, so a refusal that wrote anything would also show up in the cases
  // after it. The accepted save has to stay last because it replaces the old store.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Status s = save_vfolder_store(c.root, c.content);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.expected);
    EXPECT_EQ(read_bytes(root.file(kStore)), old);
  }
  ASSERT_TRUE(save_vfolder_store(r, at_limit)) << "exactly the limit is allowed";
  EXPECT_EQ(read_bytes(root.file(kStore)), at_limit);
}

// The store lives in a folder the user only browses: whatever else bears its name stays as it is.
TEST(SaveVFolderStore, RefusesAnythingButARegularFileUnderItsName) {
  TempFolder other;
  // The link's target lives in a folder of its own, so the listing of the tested root holds
  // nothing but the planted entry.
  const std::string precious = other.write("notes.md", "# 大事なメモ\n");
  const struct {
    const char* what;
    void (*plant)(const std::string& at, const std::string& target);
    std::string detail;
  } cases[] = {
      {"a link to another file", [](const std::string& at, const std::string& target) { fs::create_symlink(target, at); },
       os_error_text(ELOOP)},
      {"a link to nowhere", [](const std::string& at, const std::string&) { fs::create_symlink("/nonexistent/x", at); },
       os_error_text(ELOOP)},
      {"a folder", [](const std::string& at, const std::string&) { fs::create_directory(at); }, os_error_text(EISDIR)},
      {"a named pipe", [](const std::string& at, const std::string&) { ASSERT_TRUE(testing::make_fifo(at)); },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, since all of them plant their object under the same path.
    TempFolder root;
    const std::string at = root.file(kStore);
    c.plant(at, precious);
    Status s = save_vfolder_store(root.path().string(), "{\"version\": 1}");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), at + ": " + c.detail);
    // Writing through the planted link would have changed this file.
    EXPECT_EQ(read_bytes(precious), "# 大事なメモ\n");
    EXPECT_EQ(root.names(), std::vector<std::string>{kStore});
  }
}

}  // namespace
}  // namespace tovra
