/*
 * Checks how file paths travel through the clipboard, first as pure text conversion and then
 * through the commands that use it. Paths are written as two texts, a copied-files list headed by
 * an action word and a plain URI list, and reading turns either one back into paths. The commands
 * run against a fake clipboard that answers through callbacks, or stays silent to make them run
 * into their time limit.
 */
#include "commands/clipboard_files.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using platform::ClipboardFileTexts;
using Paths = std::vector<std::string>;

// The exact texts are checked as well as the round trip, since a writer and reader that shared a
// mistake would still agree. Lines in the first list end in a bare line feed with none after the
// last; the URI list ends each line with CR LF.
TEST(ClipboardFormats, WriteBothListsThatReadBackToTheSamePaths) {
  // These names hold the characters that would break a list if left raw: a line break would split
  // the entry, "%" would start an escape, and "#" or "?" would end the path.
  const Paths paths = {"/home/u/docs 資料/a b.md", "/tmp/100%\n#x?.md", "/x/back\\slash"};
  EXPECT_EQ(copied_files_text({"/a b"}), "copy\nfile:///a%20b");
  EXPECT_EQ(uri_list_text({"/a b", "/c"}), "file:///a%20b\r\nfile:///c\r\n");
  EXPECT_EQ(paths_of_copied_files(copied_files_text(paths)), paths);
  EXPECT_EQ(paths_of_uri_list(uri_list_text(paths)), paths);
}

// A bad entry is dropped by itself and its neighbours stay. A cut or invalid escape and an encoded
// NUL lose the entry, while "%41" decodes to "A", and a byte that is not UTF-8 turns into the
// replacement character. The scheme and "localhost" match in either case.
TEST(ClipboardFormats, ReadingLosesOnlyTheEntriesThatAreNotLocalFiles) {
  const struct {
    const char* what;
    std::string text;
    Paths paths;
  } uri_lists[] = {
      {"comments, blanks and other schemes", "# a comment\r\n\r\nhttps://x/a\r\nfile:///ok\r\nsmb://h/s\r\n", {"/ok"}},
      {"localhost and a bare path form", "file://localhost/a\nfile://LOCALHOST/b\nfile:/c\nFILE:///d", {"/a", "/b", "/c", "/d"}},
      {"another host", "file://server/share/x\nfile:///y", {"/y"}},
      {"broken escapes and NUL", "file:///a%2\nfile:///b%zz\nfile:///c%00d\nfile:///e%41", {"/eA"}},
      {"relative and query forms", "file://\nfile:relative\nfile:///q?x=1\nfile:///f", {"/f"}},
      {"a name that is not UTF-8", "file:///n%FF.md", {"/n\xEF\xBF\xBD.md"}},
  };
  for (const auto& c : uri_lists) EXPECT_EQ(paths_of_uri_list(c.text), c.paths) << c.what;
  // "cut" from another program is read like "copy": the tree pastes it as a copy.
  EXPECT_EQ(paths_of_copied_files("cut\nfile:///a\nfile:///b\n"), (Paths{"/a", "/b"}));
  // An action word with no lines after it is an empty list.
  EXPECT_EQ(paths_of_copied_files("copy"), Paths{});
}

// Stands in for the system clipboard: it offers what a test puts in and records what is written.
class FakeClipboard : public platform::ClipboardFiles {
 public:
  // The callback runs before read returns, so the caller has to be ready for an answer during the
  // call itself.
  void read(std::function<void(ClipboardFileTexts)> done) override {
    if (answer_reads) done(offered);
  }
  void write(ClipboardFileTexts texts, std::function<void(Status)> done) override {
    // Recorded even when no answer follows.
    written = texts;
    if (answer_writes) done(write_result);
  }
  ClipboardFileTexts offered, written;
  // Set to false, the callback is never called, which leaves the command to its time limit.
  bool answer_reads = true, answer_writes = true;
  // Outside the methods, done is the function that makes a success status, not the callback
  // parameter of the same name.
  Status write_result = done();
};

// The copied-files text is tried first, and the URI list is used only if that gave no local file:
// a lone web address in the first falls through to "/two". No lists and no answer both read as an
// empty list, not an error.
TEST(ClipboardCommands, ReadTheFirstListThatHoldsFilesAndGiveUpAfterTheWait) {
  FakeClipboard clipboard;
  clipboard.offered = {"copy\nfile:///one", "file:///two\r\n"};
  EXPECT_EQ(clipboard_read_files(clipboard), Paths{"/one"});
  clipboard.offered = {"copy\nhttps://web/x", "file:///two\r\n"};
  EXPECT_EQ(clipboard_read_files(clipboard), Paths{"/two"});
  clipboard.offered = {std::nullopt, std::nullopt};
  EXPECT_EQ(clipboard_read_files(clipboard), Paths{});
  clipboard.answer_reads = false;
  // The short wait keeps the test quick, as this call has to use it up in full.
  EXPECT_EQ(clipboard_read_files(clipboard, std::chrono::milliseconds(20)), Paths{});
}

TEST(ClipboardCommands, WriteOffersBothListsOrSaysWhy) {
  FakeClipboard clipboard;
  // With no paths the command fails at once with its own message.
  EXPECT_EQ(clipboard_write_files(clipboard, {}).error(), "コピーするファイルがありません");
  ASSERT_TRUE(clipboard_write_files(clipboard, {"/a", "/b c"}));
  EXPECT_EQ(*clipboard.written.copied_files, "copy\nfile:///a\nfile:///b%20c");
  EXPECT_EQ(*clipboard.written.uri_list, "file:///a\r\nfile:///b%20c\r\n");
  // The clipboard's own reason is put at the end of the command's message.
  clipboard.write_result = fail("taken");
  EXPECT_EQ(clipboard_write_files(clipboard, {"/a"}).error(), "クリップボードへの書き込みに失敗しました: taken");
  clipboard.answer_writes = false;
  EXPECT_EQ(clipboard_write_files(clipboard, {"/a"}, std::chrono::milliseconds(20)).error(),
            "クリップボードを開けませんでした: 2秒以内に応答がありませんでした");
}

}  // namespace
}  // namespace tovra
