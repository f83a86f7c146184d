/*
 * Checks which addresses and files may be handed to the desktop, and what is asked of it. Most
 * tests pass a fake that writes each request to a log, so they can compare the exact sequence of
 * steps and see that a refusal started nothing. Addresses are judged by their text alone, while a
 * file opened externally is inspected first and refused if its type or mode means it could run.
 * Revealing a file skips that inspection, since it shows the item or its folder without opening
 * it. The last test uses the real system's content types.
 */
#include "commands/opening.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Records what would have been started; each step can be made to fail. Content types come from a
// table by file name, their derivations from a small table of their own.
class FakeOpening : public platform::Opening {
 public:
  // Requests in the order they arrived, written down before the outcome is decided, so failed
  // attempts appear as well.
  std::vector<std::string> log;
  std::map<std::string, platform::FileFacts> facts;  // by file name
  // Child type to parent type. JSON leads through two script types to "application/x-executable",
  // yet "data.json" is expected to open, so a derivation from the executable type cannot be
  // grounds for refusal by itself. The table must not contain a cycle, or type_is_a would never
  // end.
  std::map<std::string, std::string> parents = {
      {"text/x-python3", "text/x-python"}, {"application/x-csh", "application/x-shellscript"},
      {"application/x-theme", "application/x-desktop"}, {"application/json", "application/javascript"},
      {"application/javascript", "application/ecmascript"}, {"application/ecmascript", "application/x-executable"}};
  bool uri_fails = false, show_fails = false, folder_fails = false;

  // The log gets the full path, but the lookup uses the file name alone. A name without an entry
  // plays a file the system cannot describe.
  std::optional<platform::FileFacts> inspect(const std::string& path) override {
    log.push_back("inspect " + path);
    auto it = facts.find(fs::path(path).filename().string());
    if (it == facts.end()) return std::nullopt;
    return it->second;
  }
  bool type_is_a(const std::string& type, const std::string& base) override {
    // Starts with the type itself and climbs one parent at a time until there is none:
    // "text/x-python3" is a "text/x-python" after one step. These questions are not logged, so the
    // expected logs need not know how many were asked.
    for (std::string t = type; !t.empty(); t = parents.count(t) ? parents[t] : "") {
      if (t == base) return true;
    }
    return false;
  }
  Status open_uri(const std::string& uri) override {
    log.push_back("uri " + uri);
    return uri_fails ? Status(fail("no handler")) : done();
  }
  Status open_with_default(const std::string& path, const std::string& type) override {
    log.push_back("open " + path + " as " + type);
    // The failure applies to folders only, so a test can break the fallback of revealing without
    // breaking the opening of files.
    return folder_fails && type == "inode/directory" ? Status(fail("no file manager")) : done();
  }
  Status show_item(const std::string& path) override {
    log.push_back("show " + path);
    return show_fails ? Status(fail("no FileManager1")) : done();
  }
};

// These texts are compared in full, so rewording a message means changing it here too.
const std::string kControls = "URLに制御文字または前後の空白が含まれています";
const std::string kFormat = "URLの形式が不正です";
const std::string kScheme = "許可されていないURL形式です（http／https／mailtoのみ）";
const std::string kNoHost = "URLにホスト名がありません";

TEST(HasControlChars, CountsC0DelAndC1ButNotOtherSpaces) {
  // C1 is U+0080 to U+009F, in UTF-8 the bytes C2 80 to C2 9F; a lone 0x85 is not such a
  // character. Literals are split before "b" because it is a hex digit and would be taken into the
  // escape. The NUL case passes its length, as the text would otherwise end at the NUL.
  const struct {
    const char* name;
    std::string text;
    bool expected;
  } cases[] = {
      {"plain text", "https://example.com/資料", false},
      {"no-break space U+00A0", "a\xC2\xA0" "b", false},
      {"next line U+0085", "a\xC2\x85" "b", true},
      {"U+009F", "\xC2\x9F", true},
      {"U+00A1 just past C1", "\xC2\xA1", false},
      {"NUL", std::string("a\0b", 3), true},
      {"tab", "a\tb", true},
      {"DEL", "a\x7F", true},
      {"invalid byte that is not a character", "a\x85" "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_control_chars(c.text), c.expected) << c.name;
}

TEST(OpenUrl, OpensOnlyWebAndMailAddressesExactlyAsWritten) {
  const struct {
    const char* name;
    std::string url;
    std::string error;  // empty: handed over
  } cases[] = {
      {"https", "https://example.com/a?b#c", ""},
      {"scheme in capitals", "HTTPS://example.com/", ""},
      {"http with a Japanese path", "http://example.com/wiki/日本", ""},
      {"mailto with an address", "mailto:someone@example.com", ""},
      {"IPv6 literal", "http://[::1]:8080/", ""},
      {"trailing blank", "https://example.com/ ", kControls},
      {"leading ideographic space", "\xE3\x80\x80https://example.com/", kControls},
      {"tab inside", "https://exa\tmple.com/", kControls},
      {"line feed inside", "https://example.com/\nfile:///etc/passwd", kControls},
      {"no colon", "example.com", kFormat},
      {"single slash", "http:/example.com", kFormat},
      {"mailto with nothing after the colon", "mailto:", kFormat},
      {"file URL", "file:///etc/passwd", kScheme},
      {"file URL in capitals", "FILE:///home", kScheme},
      {"ftp", "ftp://example.com/", kScheme},
      {"javascript", "javascript:alert(1)", kScheme},
      {"another program's scheme", "steam://run/1", kScheme},
      {"empty host", "http:///etc/passwd", kNoHost},
      {"nothing after the slashes", "https://", kNoHost},
      {"port out of range", "http://example.com:99999/", kFormat},
      {"blank in the host", "http://exa mple.com/", kFormat},
      {"broken escape in the host", "http://a%zz/", kFormat},
      {"backslash host", "http://\\\\server\\share", kFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOpening os;
    Status s = open_url(os, c.url);
    if (c.error.empty()) {
      ASSERT_TRUE(s) << s.error();
      EXPECT_EQ(os.log, std::vector<std::string>{"uri " + c.url});
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), c.error);
      EXPECT_TRUE(os.log.empty()) << "something was started for a refused address";
    }
  }
}

TEST(OpenUrl, ReportsAHandlerThatCannotBeStarted) {
  FakeOpening os;
  os.uri_fails = true;
  Status s = open_url(os, "https://example.com/");
  ASSERT_FALSE(s);
  // The system's own reason is kept, in brackets after the fixed text.
  EXPECT_EQ(s.error(), "既定のアプリでリンクを開けませんでした（no handler）");
}

class OpeningFiles : public ::testing::Test {
 protected:
  TempFolder dir;
  FakeOpening os;
  // Creates the file and registers what the fake will say about it, under the bare name. The mode
  // on disk is set to match, so code that looks at the file itself sees the same as code that asks
  // the fake.
  std::string file(const std::string& name, const std::string& type, bool executable = false,
                   bool runnable_type = false) {
    const std::string p = dir.write(name, "x");
    if (executable) ::chmod(p.c_str(), 0755);
    os.facts[name] = {false, executable, type, runnable_type};
    return p;
  }
};

TEST_F(OpeningFiles, ExternalRefusesWhatWouldRunAndOpensTheRestWithTheirType) {
  const std::string kRefused =
      "プログラム・スクリプト・デスクトップエントリは安全のため開けません。保存場所を表示して確認してください。";
  // No single sign decides. The executable bit alone does not refuse "photo.png", and a runnable
  // type alone does not refuse "notes.txt", but plain text with both is refused. Programs such as
  // "setup.exe" and "app.jar" are refused by their type with both flags off, and "theme.theme"
  // through its parent type.
  const struct {
    const char* name;
    std::string type;
    bool executable;
    bool runnable_type;
    bool refused;
  } cases[] = {
      {"report.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", false, false, false},
      {"photo.png", "image/png", true, false, false},  // a drive that marks every file executable
      {"data.json", "application/json", false, false, false},
      {"launcher.desktop", "application/x-desktop", false, true, true},
      {"theme.theme", "application/x-theme", false, true, true},
      {"install.sh", "application/x-shellscript", false, true, true},
      {"login.csh", "application/x-csh", false, true, true},
      {"tool.py", "text/x-python3", false, true, true},
      {"program", "application/x-executable", true, true, true},
      {"pie-program", "application/x-sharedlib", false, false, true},
      {"setup.exe", "application/x-ms-dos-executable", false, false, true},
      {"app.jar", "application/x-java-archive", false, false, true},
      {"notes", "text/plain", true, true, true},  // an executable text file is a script
      {"notes.txt", "text/plain", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = file(c.name, c.type, c.executable, c.runnable_type);
    // The fake is shared by all cases, so what the previous one logged has to go first.
    os.log.clear();
    Status s = open_external(os, p);
    if (c.refused) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), kRefused);
      EXPECT_EQ(os.log, std::vector<std::string>{"inspect " + p});
    } else {
      ASSERT_TRUE(s) << s.error();
      // The type found by the inspection is passed on to the opening, not worked out again.
      EXPECT_EQ(os.log, (std::vector<std::string>{"inspect " + p, "open " + p + " as " + c.type}));
    }
  }
}

TEST_F(OpeningFiles, ExternalOnAFileTheSystemCannotDescribeStartsNothing) {
  // Written directly instead of through file(), so the fake has no facts for it.
  const std::string p = dir.write("unknown.bin", "x");
  Status s = open_external(os, p);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "既定のアプリを開けませんでした。");
  EXPECT_EQ(os.log, std::vector<std::string>{"inspect " + p});
}

TEST_F(OpeningFiles, RevealShowsTheFileSelectedThenFallsBackToItsFolder) {
  const std::string p = file("a b.md", "text/markdown");
  const std::string folder = dir.path().string();
  // Opening the folder is tried only after showing the item has failed, and an error comes back
  // only if both fail. The blank in "a b.md" reaches the file manager as it is, not escaped.
  const struct {
    const char* name;
    bool show_fails, folder_fails;
    std::vector<std::string> log;
    bool ok;
  } cases[] = {
      {"file manager answers", false, false, {"show " + p}, true},
      {"no file manager on the bus", true, false, {"show " + p, "open " + folder + " as inode/directory"}, true},
      {"nothing can show it", true, true, {"show " + p, "open " + folder + " as inode/directory"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os.log.clear();
    os.show_fails = c.show_fails;
    os.folder_fails = c.folder_fails;
    Status s = open_in_explorer(os, p);
    EXPECT_EQ(s.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(s.error(), "既定のアプリを開けませんでした。");
    }
    EXPECT_EQ(os.log, c.log);
  }
}

TEST_F(OpeningFiles, RevealingAnExecutableOnlyShowsIt) {
  const std::string p = file("run.sh", "application/x-shellscript", true, true);
  os.show_fails = true;
  ASSERT_TRUE(open_in_explorer(os, p));
  // There is no "inspect" step: a file that could run may be revealed, because even the fallback
  // opens its folder and never the script.
  EXPECT_EQ(os.log, (std::vector<std::string>{"show " + p, "open " + dir.path().string() + " as inode/directory"}));
}

TEST_F(OpeningFiles, AFolderOpensItselfEitherWay) {
  fs::create_directory(dir.path() / "sub");
  const std::string sub = dir.file("sub");
  for (bool reveal : {true, false}) {
    os.log.clear();
    ASSERT_TRUE(launch_explorer(os, sub + "/", reveal));
    // The trailing slash is dropped, and a folder is neither inspected nor shown inside its
    // parent, whichever way it was asked for.
    EXPECT_EQ(os.log, std::vector<std::string>{"open " + sub + " as inode/directory"});
  }
}

TEST_F(OpeningFiles, PathsAreCheckedBeforeAnythingStarts) {
  const std::string kNotFound = "対象のファイルまたはフォルダが見つかりません。";
  const std::string p = file("gone.pdf", "application/pdf");
  // The facts registered above stay behind, so the fake could still describe the file; the refusal
  // has to come from looking at the disk.
  fs::remove(p);
  // This folder exists, so its error is about the name and not about a missing path.
  fs::create_directory(dir.path() / "bad\x01name");
  const struct {
    const char* name;
    std::string path;
    std::string error;
  } cases[] = {
      {"empty path", "", kNotFound},
      {"just deleted", p, kNotFound},
      {"control character in the name", dir.file("bad\x01name"), "ファイルのパスを確認できません。"},
  };
  for (const auto& c : cases) {
    for (bool reveal : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (reveal ? " (reveal)" : " (open)"));
      os.log.clear();
      Status s = launch_explorer(os, c.path, reveal);
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), c.error);
      EXPECT_TRUE(os.log.empty());
    }
  }
}

TEST_F(OpeningFiles, ARelativePathIsMadeAbsoluteAgainstTheCurrentFolder) {
  const std::string p = file("rel.md", "text/markdown");
  fs::create_directory(dir.path() / "sub");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path() / "sub");
  Status s = open_in_explorer(os, "../rel.md");
  // The current folder belongs to the whole process. It is put back before the assertion, which
  // would leave the test early on failure and affect the tests after it.
  fs::current_path(before);
  ASSERT_TRUE(s) << s.error();
  // "../rel.md" seen from "sub" is the file in the temporary folder, and the ".." is gone from the
  // path handed over.
  EXPECT_EQ(os.log, std::vector<std::string>{"show " + p});
}


// The refusals rest on the names of the system's own content types: a real desktop entry, script
// and program must be typed so that they are refused (refused before anything is started).
TEST(SystemOpening, TypesProgramsSoThatTheyAreRefused) {
  TempFolder dir;
  const struct {
    const char* name;
    std::string content;
    bool executable;
  } cases[] = {
      {"launch.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=touch pwned\n", false},
      {"setup-tool", "#!/bin/sh\ntouch pwned\n", false},  // typed by its first line
      {"tool.py", "print('x')\n", false},
      // Named like a text document, but marked executable: a script all the same.
      {"install", "#!/bin/sh\ntouch pwned\n", true},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    paths.push_back(dir.write(c.name, c.content));
    if (c.executable) ::chmod(paths.back().c_str(), 0755);
  }
  paths.push_back(dir.file("program"));
  // A real compiled program, so that its type comes from its contents; its name has no extension
  // to go by.
  fs::copy_file("/bin/true", paths.back());
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    Status s = open_external(platform::system_opening(), p);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "プログラム・スクリプト・デスクトップエントリは安全のため開けません。保存場所を表示して確認してください。");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

}  // namespace
}  // namespace tovra
