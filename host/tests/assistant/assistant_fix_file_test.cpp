// The fix run against the fake tool: the backup, the exact command line, the working folder, the
// prompt on standard input and the answer.
#include <gtest/gtest.h>

#include "assistant/fix_file.h"
#include "assistant_test_support.h"
#include "store/os_error.h"

namespace tovra {
namespace {

using testing::FakeClaudeTest;
namespace fs = std::filesystem;

// The fixed time makes backup names predictable: `a.md` is always copied to `a-1700000000123.md`.
constexpr std::uint64_t kMillis = 1700000000123;
std::uint64_t fixed_clock() { return kMillis; }

TEST(BackupFileName, StemMillisAndExtension) {
  // The name is split at its last dot, so `a.tar.gz` keeps `a.tar` as the stem. A dot at the very
  // start does not begin an extension: `.env` counts as having none and gets `.md`, just as
  // `README` does. The case of an extension is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"/docs/report.md", "report-1700000000123.md"},
      {"/docs/README", "README-1700000000123.md"},
      {"/docs/.env", ".env-1700000000123.md"},
      {"/docs/a.tar.gz", "a.tar-1700000000123.gz"},
      {"/docs/資料.MD", "資料-1700000000123.MD"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(backup_file_name(path, kMillis), name) << path;
}

class FixFileTest : public FakeClaudeTest {};

TEST_F(FixFileTest, BacksUpThenLetsTheToolEditInTheDocumentsFolder) {
  const fs::path doc = work() / "資料.md";
  testing::write_file(doc, "前の<!--mc:c1-->文<!--/mc:c1-->\n");
  // The edit step names the file without a folder, so it finds the document only when the tool
  // runs in the document's own folder. Its fields are separated by tabs: file, old text, new text.
  script("ask",
         "edit 資料.md\t前の\t後の\n"
         "out {\"type\":\"result\",\"is_error\":false,\"result\":\"[c1] 直しました\","
         "\"modelUsage\":{\"model-a\":{\"outputTokens\":3},\"model-b\":{\"outputTokens\":9}}}\n"
         "exit 0\n");
  auto r = claude_fix_file(doc.string(), "レビューの指示\n2行目", std::string("xhigh"), fixed_clock);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->text, "[c1] 直しました");
  // Two models took part, and the one with 9 output tokens is reported, not the one with 3,
  // although that one is listed first.
  EXPECT_EQ(r->model, "model-b");
  EXPECT_EQ(testing::read_file(doc), "後の<!--mc:c1-->文<!--/mc:c1-->\n");
  // The backup holds the old text while the document holds the new one, so the copy was made
  // before the tool edited.
  EXPECT_EQ(testing::read_file(work() / ".tovra-backups" / "資料-1700000000123.md"), "前の<!--mc:c1-->文<!--/mc:c1-->\n");
  const auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  // The whole list is compared, order included. The effort is the element at index 7, which the
  // default check in the next test relies on.
  EXPECT_EQ(logged[0].args, (std::vector<std::string>{
      "-p", kFixInstruction, "--permission-mode", "acceptEdits", "--tools", "Edit,Read,Write", "--effort", "xhigh",
      "--strict-mcp-config", "--output-format", "json", "--no-session-persistence"}));
  // The comparison above uses the constant on both sides and would not notice a changed wording.
  // The length in bytes does notice most edits.
  EXPECT_EQ(std::string(kFixInstruction).size(), 189u);
  EXPECT_EQ(logged[0].cwd, work().string());
  // The prompt travels on standard input with its line break intact; it does not appear among the
  // arguments.
  EXPECT_EQ(logged[0].input, "レビューの指示\n2行目");
}

TEST_F(FixFileTest, AnswersAndFailures) {
  const fs::path doc = work() / "a.md";
  testing::write_file(doc, "a\n");
  // `expect` is either `ok '...'` around the answer's text or the bare error message, so an empty
  // answer (`ok ''`) cannot be mistaken for a failure.
  struct Case { const char* name; std::string script; std::string expect; };
  const Case cases[] = {
      {"an empty result is the text", "out {\"result\":\"\"}\nexit 0\n", "ok ''"},
      {"not JSON: the whole output, trimmed", "out   plain words  \nexit 0\n", "ok 'plain words'"},
      {"the tool's own error", "out {\"is_error\":true,\"result\":\"rate limited\"}\nexit 0\n",
       "Claude がエラーを返しました: rate limited"},
      {"an error without a reason", "out {\"is_error\":true}\nexit 0\n", "Claude がエラーを返しました: 原因不明"},
      {"exit code", "err  broken \nexit 3\n", "Claude がエラー終了しました: broken"},
  };
  for (const auto& c : cases) {
    // Each pass replaces the script but keeps the document and the clock. From the second pass on,
    // a backup of the same name is therefore already there, and the run must still go ahead.
    script("ask", c.script);
    auto r = claude_fix_file(doc.string(), "p", std::nullopt, fixed_clock);
    EXPECT_EQ(r ? "ok '" + r->text + "'" : r.error(), c.expect) << c.name;
  }
  EXPECT_EQ(runs().at(0).args.at(7), "high") << "no effort: the default";
}

TEST_F(FixFileTest, RefusalsBeforeTheTool) {
  // A folder with a document's name: it exists and has a parent, so it passes the first checks and
  // is refused only when it is to be copied.
  const fs::path folder = work() / "folder.md";
  fs::create_directories(folder);
  testing::write_file(work() / "blocked.md", "b\n");
  // A plain file under the backup folder's name makes creating that folder fail.
  testing::write_file(work() / ".tovra-backups", "a file where the folder goes");
  // Each path fails at a later step than the one before: the file is missing, the root has no
  // parent, the backup folder cannot be made. The last message goes on with the system's own text,
  // so only its beginning is given.
  const std::pair<std::string, std::string> cases[] = {
      {(work() / "gone.md").string(), "ファイルが存在しません: " + (work() / "gone.md").string()},
      {"/", "親フォルダが取得できません"},
      {(work() / "blocked.md").string(), "バックアップ用フォルダを作成できません: "},
  };
  for (const auto& [path, prefix] : cases) {
    auto r = claude_fix_file(path, "p", std::nullopt, fixed_clock);
    ASSERT_FALSE(r) << path;
    // `rfind` with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
  }
  // With the blocking file gone the backup folder can be created, so the last case gets as far as
  // the copy itself.
  fs::remove(work() / ".tovra-backups");
  auto r = claude_fix_file(folder.string(), "p", std::nullopt, fixed_clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("バックアップに失敗しました: ", 0), 0u) << r.error();
  EXPECT_TRUE(runs().empty()) << "the tool never ran";
}

// A cloned folder can carry ".tovra-backups", or the backup's own name, as a link out of it: the
// copy of the document must not land there. The document's own folder may be reached through a link.
TEST_F(FixFileTest, BackupsAreNeverWrittenThroughALink) {
  // A refused link is reported as ELOOP, the system's error for a link met where none may be
  // followed. The text comes from the same helper, so the test does not depend on its wording.
  const std::string loop = ": " + os_error_text(ELOOP);
  const fs::path elsewhere = work() / "elsewhere";
  const fs::path victim = work() / "victim.txt";
  const std::string backup = backup_file_name("a.md", kMillis);
  const struct {
    const char* what;
    const char* folder;  // of the document, below work()
    fs::path link;       // planted, below the document's folder
    fs::path target;
    std::string refused;  // the message, or empty when the backup is made
  } cases[] = {
      {"a linked backup folder", "repo", ".tovra-backups", elsewhere,
       "バックアップ用フォルダを作成できません: " + (work() / "repo/.tovra-backups").string() + loop},
      {"a link under the backup's name", "repo", fs::path(".tovra-backups") / backup, victim,
       "バックアップに失敗しました: " + (work() / "repo/.tovra-backups" / backup).string() + loop},
      {"the document's folder reached through a link", "via", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an empty work folder; a link or backup left by the previous case
    // would otherwise decide the next one.
    fs::remove_all(work());
    fs::create_directories(elsewhere);
    fs::create_directories(work() / "repo");
    testing::write_file(victim, "precious\n");
    testing::write_file(work() / "repo/a.md", "doc\n");
    fs::create_directory_symlink(work() / "repo", work() / "via");
    const fs::path folder = work() / c.folder;
    if (!c.link.empty()) {
      // For the first case the parent is `repo` itself, which is there already. For the second
      // this creates a real `.tovra-backups`, so that only the file name inside it is a link.
      fs::create_directories((folder / c.link).parent_path());
      fs::create_symlink(c.target, folder / c.link);
    }
    script("ask", "out {\"type\":\"result\",\"is_error\":false,\"result\":\"ok\"}\n");
    auto r = claude_fix_file((folder / "a.md").string(), "p", std::nullopt, fixed_clock);
    if (c.refused.empty()) {
      ASSERT_TRUE(r) << r.error();
      // The call went through `via`, but the backup is looked up under `repo`: a link above the
      // document is followed, and the copy lands beside the real file.
      EXPECT_EQ(testing::read_file(work() / "repo/.tovra-backups" / backup), "doc\n");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.refused);
      EXPECT_TRUE(fs::is_symlink(folder / c.link)) << "the link stays";
    }
    // Checked for every case, refused or not: nothing was written through the link to the file or
    // into the folder it points to.
    EXPECT_EQ(testing::read_file(victim), "precious\n");
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

}  // namespace
}  // namespace tovra
