/*
 * Checks how documents are read, measured and saved, mostly as tables of cases run against real
 * files in a fresh TempFolder. Errors are compared as whole messages, and after a refused save the
 * file is read back to show that it kept its bytes. Calls that could hang on a named pipe run
 * through without_blocking, whose answer is empty if the call blocked. Two things shared by the
 * whole process are borrowed on the way: the write function, which has to be put back, and
 * FILE_WRITE_LOCK, which one test holds to force the order of two saves.
 */
#include "commands/documents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "commands/path_extension.h"
#include "fifo_guard.h"
#include "store/file_write.h"
#include "store/os_error.h"
#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;

// Goes directly behind the path, so path + kNotUtf8 is the complete message.
const std::string kNotUtf8 = ": stream did not contain valid UTF-8";
// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(ReadMd, GivesTheTextOrThePathAndTheReason) {
  TempFolder dir;
  const std::string bom_crlf = "\xEF\xBB\xBF# 見出し\r\n本文\r\n";
  dir.write("ok.md", bom_crlf);
  // The literal is split because a hex escape takes in all hex digits that follow, and "b" is one.
  dir.write("bad.md", "a\xFF" "b");
  // 0xE8 announces a three-byte character, but the file ends after two bytes.
  dir.write("cut.md", "\xE8\xA6");
  // Larger than the computer's memory, and sparse, so it costs no disk.
  dir.write("huge.md", "");
  // The size is physical memory plus 1 GiB: with 4,194,304 pages of 4096 bytes that is 16 + 1 = 17
  // GiB. Reading it whole has to end in the ENOMEM message below and not in an exception or a
  // killed process.
  fs::resize_file(dir.path() / "huge.md", static_cast<std::uintmax_t>(sysconf(_SC_PHYS_PAGES)) *
                                              static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE)) + (1u << 30));
  fs::create_directory(dir.path() / "folder.md");
  ASSERT_TRUE(testing::make_fifo(dir.file("pipe.md")));

  Result<std::string> ok = read_md(dir.file("ok.md"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, bom_crlf) << "the text must come back byte for byte";

  // Each message starts with the path as it was passed in, followed by the reason; system errors
  // get theirs from os_error_text.
  const struct {
    std::string path;
    std::string expected;
  } failures[] = {
      {dir.file("bad.md"), dir.file("bad.md") + kNotUtf8},
      {dir.file("cut.md"), dir.file("cut.md") + kNotUtf8},
      {dir.file("missing.md"), dir.file("missing.md") + ": " + os_error_text(ENOENT)},
      {dir.file("folder.md"), dir.file("folder.md") + ": " + os_error_text(EISDIR)},
      {dir.file("pipe.md"), dir.file("pipe.md") + ": not a regular file"},
      {dir.file("huge.md"), dir.file("huge.md") + ": " + os_error_text(ENOMEM)},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.path);
    // Two layers come back: the outer one is empty if the call hung, the inner one is the Result
    // of read_md. The pipe's path is handed over in every round, though only one case reads the
    // pipe.
    auto r = testing::without_blocking(dir.file("pipe.md"), [&] { return read_md(c.path); });
    ASSERT_TRUE(r) << "the read blocked";
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error(), c.expected);
  }
}

TEST(ReadTextFile, StopsAtTheLimitAndDecodesLossily) {
  // The limit counts bytes and may fall inside a character. "あい" is six bytes, so limit 4 keeps
  // "あ" and one byte of "い", which turns into a single U+FFFD. With limit 3, "a" and two of the
  // four emoji bytes also give just one, as the two are a valid beginning. In the overlong and
  // surrogate rows the second byte is not allowed after the first, so each byte is replaced by
  // itself.
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t max;
    std::string text;
    bool truncated;
  } cases[] = {
      {"exactly the limit", "hello", 5, "hello", false},
      {"one byte over the limit", "hello!", 5, "hello", true},
      {"limit 0", "abc", 0, "", true},
      {"empty file", "", 10, "", false},
      {"character cut by the limit", "あい", 4, "あ" + kFFFD, true},
      {"four-byte character cut by the limit", "a\xF0\x9F\x98\x80", 3, "a" + kFFFD, true},
      {"each invalid sequence replaced", "a\xFF" "b\xC3", 100, "a" + kFFFD + "b" + kFFFD, false},
      {"overlong form is three invalid bytes", "\xE0\x80\x80", 100, kFFFD + kFFFD + kFFFD, false},
      {"surrogate code is invalid", "\xED\xA0\x80z", 100, kFFFD + kFFFD + kFFFD + "z", false},
      {"BOM and CR LF kept", "\xEF\xBB\xBFx\r\n", 100, "\xEF\xBB\xBFx\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.write("t.txt", c.bytes);
    Result<TextRead> r = read_text_file(path, c.max);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->text, c.text);
    EXPECT_EQ(r->truncated, c.truncated);
    // The size is that of the whole file even when the text is cut: "hello!" with limit 5 gives
    // five characters and size 6.
    EXPECT_EQ(r->size, c.bytes.size());
  }
}

TEST(ReadTextFile, DefaultLimitAndFailures) {
  TempFolder dir;
  // One byte past the limit is the smallest file that must be reported as truncated.
  const std::string big = dir.write("big.log", std::string(kDefaultTextReadLimit + 1, 'a'));
  Result<TextRead> r = read_text_file(big, kDefaultTextReadLimit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text.size(), kDefaultTextReadLimit);
  EXPECT_TRUE(r->truncated);
  EXPECT_EQ(r->size, kDefaultTextReadLimit + 1);

  const std::string fifo = dir.file("pipe.txt");
  ASSERT_TRUE(testing::make_fifo(fifo));
  // Opening a pipe that has no writer normally waits for one, so the refusal must come without
  // such a wait.
  auto piped = testing::without_blocking(fifo, [&] { return read_text_file(fifo, 10); });
  ASSERT_TRUE(piped) << "the read blocked";
  ASSERT_FALSE(*piped);
  EXPECT_EQ(piped->error(), fifo + ": not a regular file");

  Result<TextRead> missing = read_text_file(dir.file("none.txt"), 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), dir.file("none.txt") + ": " + os_error_text(ENOENT));
}

void set_mtime(const std::string& path, time_t sec, long nsec) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  // A failing ASSERT in a helper leaves only the helper: the test is marked as failed but runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(StatPath, ReportsSizeAndTimeFollowingLinks) {
  TempFolder dir;
  const std::string file = dir.write("a.md", "12345");
  // The nanoseconds are chosen to tell cutting from rounding: 987,654,321 ns is 987 ms when cut
  // and 988 ms when rounded.
  set_mtime(file, 1'700'000'000, 987'654'321);
  const std::string old = dir.write("old.md", "x");
  // This is 4.5 seconds before the epoch, since the nanoseconds count forward from second -5. Such
  // a time is reported as 0, not as a negative number.
  set_mtime(old, -5, 500'000'000);
  fs::create_symlink("a.md", dir.path() / "link.md");
  fs::create_directory(dir.path() / "folder");
  // The folder stays empty, because adding an entry would change the time set here.
  set_mtime(dir.file("folder"), 1'000, 0);

  // A path that leads through a file fails with another system error than a missing name, yet both
  // give the same all-zero answer. A folder reports size 0 whatever the file system says about it.
  const struct {
    const char* name;
    std::string path;
    PathStat expected;
  } cases[] = {
      {"file, time truncated to ms", file, {true, false, 5, 1'700'000'000'987}},
      {"time before the epoch", old, {true, false, 1, 0}},
      {"link followed", dir.file("link.md"), {true, false, 5, 1'700'000'000'987}},
      {"folder has size 0", dir.file("folder"), {true, true, 0, 1'000'000}},
      {"missing", dir.file("none"), {false, false, 0, 0}},
      {"path through a file", file + "/x", {false, false, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PathStat s = stat_path(c.path);
    EXPECT_EQ(s.exists, c.expected.exists);
    EXPECT_EQ(s.is_dir, c.expected.is_dir);
    EXPECT_EQ(s.size, c.expected.size);
    EXPECT_EQ(s.modified, c.expected.modified);
  }
}

TEST(LowerExtension, LastComponentAfterTheLastDot) {
  // A dot at the very start of a name begins no extension, so "/d/.bashrc" has none, while
  // "/d/..md" has "md" after its second dot. A dot in a folder's name does not count. Lower-casing
  // goes beyond ASCII: the capital sigma at the end of a word becomes the final form "ς", and a
  // byte that is not UTF-8 becomes U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"/d/a.PNG", "png"},     {"/d/a.tar.Gz", "gz"},      {"/d/noext", ""},
      {"/d/.bashrc", ""},      {"/d/a.", ""},              {"/d.dir/name", ""},
      {"/d/..md", "md"},       {"a.Md", "md"},             {"/d/a.\xC3\x84\xCE\xA3", "\xC3\xA4\xCF\x82"},
      // The Kelvin sign lower-cases to an ASCII "k", so this name is a Markdown file.
      {"/d/a.MAR\xE2\x84\xAA" "DOWN", "markdown"},
      {"/d/a.M\xFF", "m\xEF\xBF\xBD"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(lower_extension(path), ext) << path;
}

TEST(SaveMd, RefusesBinaryExtensionsAndWritesTheRest) {
  // Only the last extension decides, in any letter case: "a.md.jpeg" is refused and "a.png.md" is
  // written. ".png" is a name without an extension and is therefore allowed.
  const struct {
    const char* name;
    bool refused;
  } cases[] = {
      {"picture.PNG", true}, {"movie.Mp4", true}, {"doc.pdf", true}, {"tool.exe", true}, {"a.md.jpeg", true},
      {"README", false},     {"table.csv", false}, {"a.md", false}, {".png", false},   {"a.png.md", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.file(c.name);
    Status s = save_md(path, "# 見出し\n");
    if (c.refused) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), "この形式のファイルへのテキスト保存は許可されていません: " + path);
      EXPECT_FALSE(fs::exists(path));
    } else {
      ASSERT_TRUE(s) << s.error();
      EXPECT_EQ(read_bytes(path), "# 見出し\n");
    }
  }
}

// Stands in for ::write on a disk that fills up. Calls 0, 2, 4 and so on write at most two bytes,
// the calls between them fail with ENOSPC. A short write is not an error, so the saver has to ask
// again for the rest and then meets the failure.
ssize_t fail_after_two_bytes(int fd, const void* buf, std::size_t count) {
  static int calls = 0;
  if (calls++ % 2 == 0) return ::write(fd, buf, std::min<std::size_t>(count, 2));
  errno = ENOSPC;
  return -1;
}

TEST(SaveMd, AFailedSaveLeavesTheDocumentAlone) {
  TempFolder dir;
  const std::string path = dir.write("doc.md", "original\n");
  set_file_write_fn_for_tests(&fail_after_two_bytes);
  Status s = save_md(path, "replacement text\n");
  // Put back before the first ASSERT: a failing one would leave the test here and later saves in
  // this process would still use the failing function.
  set_file_write_fn_for_tests(nullptr);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), path + ": " + os_error_text(ENOSPC));
  EXPECT_EQ(read_bytes(path), "original\n");
  // Two bytes had been written before the failure; neither the document nor a leftover file may
  // show them.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.md"});

  const std::string fifo = dir.file("pipe.md");
  ASSERT_TRUE(testing::make_fifo(fifo));
  // Opening a pipe for writing can wait for a reader, so the save is also run where a hang is
  // noticed.
  auto piped = testing::without_blocking(fifo, [&] { return save_md(fifo, "x"); });
  ASSERT_TRUE(piped) << "the save blocked";
  ASSERT_FALSE(*piped);
  EXPECT_EQ(piped->error(), fifo + ": not a regular file");
}

// The answer to any difference between the two texts other than one box; unlike most errors here
// it carries no path.
const std::string kNotAToggle = "チェックボックスの切り替え以外の変更は、ここでは保存できません";
// The answer when the file no longer holds the text the change was based on.
const std::string kChangedOnDisk = "ファイルがほかで書き換えられています。開き直してから、もう一度チェックしてください";

TEST(SaveTaskToggle, AcceptsOnlyOneCheckboxOfABulletItem) {
  // An accepted change is one byte inside a box that follows a bullet and at least one blank: "- [
  // ] a" and "- [x] a" differ at offset 3 only. The two directions are not alike: both "x" and "X"
  // may be cleared, but ticking must write a lower-case "x". Lines may end in LF, CR LF or CR
  // alone, and a byte-order mark before the first bullet is passed over.
  const struct {
    const char* name;
    std::string base;
    std::string content;
    bool accepted;
  } cases[] = {
      {"dash item ticked", "- [ ] a\n", "- [x] a\n", true},
      {"upper-case X unticked", "- [X] a\n", "- [ ] a\n", true},
      {"lower-case x unticked", "* [x] a\n", "* [ ] a\n", true},
      {"indented plus item, several blanks", "  +   [ ] a\n", "  +   [x] a\n", true},
      {"ideographic space after the bullet", "-\u3000[ ] a", "-\u3000[x] a", true},
      {"first line after a byte-order mark", "\xEF\xBB\xBF- [ ] a\n", "\xEF\xBB\xBF- [x] a\n", true},
      {"second line of CR LF text", "- [ ] a\r\n- [ ] b\r\n", "- [ ] a\r\n- [x] b\r\n", true},
      {"second line of CR-only text", "- [ ] a\r- [ ] b\r", "- [ ] a\r- [x] b\r", true},
      {"text before the box on a CR-only line", "- [ ] a\rsee [ ] b\r", "- [ ] a\rsee [x] b\r", false},
      {"blank turned into upper-case X", "- [ ] a\n", "- [X] a\n", false},
      {"numbered item", "1. [ ] a\n", "1. [x] a\n", false},
      {"identical texts", "- [ ] a\n", "- [ ] a\n", false},
      {"two checkboxes at once", "- [ ] a\n- [ ] b\n", "- [x] a\n- [x] b\n", false},
      {"bullet directly before the box", "-[ ] a\n", "-[x] a\n", false},
      {"item in a block quote", "> - [ ] a\n", "> - [x] a\n", false},
      {"text before the box", "- see [ ] a\n", "- see [x] a\n", false},
      {"box without a bullet", "[ ] a\n", "[x] a\n", false},
      {"change outside a box", "- [ ] a\n", "- [ ] b\n", false},
      {"box not closed", "- [ \n", "- [x\n", false},
      {"different length", "- [ ] a\n", "- [x] a!\n", false},
      {"other mark", "- [ ] a\n", "- [-] a\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    // The file holds exactly the base text, so the comparison with the disk succeeds and the
    // change itself decides the outcome.
    const std::string path = dir.write("tasks.md", c.base);
    Status s = save_task_toggle(path, c.base, c.content);
    if (c.accepted) {
      ASSERT_TRUE(s) << s.error();
      EXPECT_EQ(read_bytes(path), c.content);
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), kNotAToggle);
      EXPECT_EQ(read_bytes(path), c.base);
    }
  }
}

TEST(SaveTaskToggle, ChecksTheFileBeforeTheChange) {
  const std::string base = "- [ ] a\n";
  const std::string ticked = "- [x] a\n";
  // The change from base to ticked is a valid one, so each refusal here comes from the path or the
  // file. The HTML row has no file: if the file were read before the extension was checked, the
  // answer would be the ENOENT text.
  const struct {
    const char* name;
    const char* file_name;
    std::optional<std::string> on_disk;  // nothing: no file
    std::string expected;                // with {path} for the path
  } cases[] = {
      {"changed on disk since it was read", "t.md", "- [ ] a\nmore\n", kChangedOnDisk},
      {"extension not allowed", "t.csv", base, "チェックを保存できるのは Markdown とテキストだけです: {path}"},
      {"extension refused before the file is read", "t.html", std::nullopt,
       "チェックを保存できるのは Markdown とテキストだけです: {path}"},
      {"not UTF-8 on disk", "t.txt", std::string("- [ ] \xFF\n"), "{path}" + kNotUtf8},
      {"missing file", "t.markdown", std::nullopt, "{path}: " + os_error_text(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.file(c.file_name);
    if (c.on_disk) dir.write(c.file_name, *c.on_disk);
    std::string expected = c.expected;
    // 6 is the length of "{path}". A message without the mark, such as kChangedOnDisk, stays as it
    // is.
    if (auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);

    Status s = save_task_toggle(path, base, ticked);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), expected);
    if (c.on_disk) {
      EXPECT_EQ(read_bytes(path), *c.on_disk) << "the file was touched";
    } else {
      // A toggle must not create the file it was meant to change.
      EXPECT_FALSE(fs::exists(path));
    }
  }

  TempFolder dir;
  const std::string upper = dir.write("T.TEXT", base);
  EXPECT_TRUE(save_task_toggle(upper, base, ticked)) << "extensions compare lower-cased";
  EXPECT_EQ(read_bytes(upper), ticked);
}

// A save that holds the lock while the toggle waits for it must be seen by the toggle's comparison;
// comparing before taking the lock would let the toggle overwrite that save.
TEST(SaveTaskToggle, ComparesWhatIsOnDiskOnceItHasTheLock) {
  TempFolder dir;
  const std::string path = dir.write("t.md", "- [ ] a\n");
  // Starts as a success, so the test fails if the thread never stores its answer. It is read only
  // after join, when the thread can no longer write it.
  Status toggled = done();
  std::thread toggle;
  {
    // The block must end before join: the toggle waits for this lock, and joining while holding it
    // would wait forever.
    std::lock_guard<std::mutex> other_save(FILE_WRITE_LOCK);
    toggle = std::thread([&] { toggled = save_task_toggle(path, "- [ ] a\n", "- [x] a\n"); });
    // Gives the toggle time to start and reach the lock. If it is slower than this it reads the
    // file after the overwrite and gives the same answer, so a busy machine does not fail the
    // test.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    testing::TempFolder::overwrite(path, "- [ ] a\nsaved meanwhile\n");
  }
  toggle.join();
  ASSERT_FALSE(toggled);
  EXPECT_EQ(toggled.error(), kChangedOnDisk);
  EXPECT_EQ(read_bytes(path), "- [ ] a\nsaved meanwhile\n");
}

}  // namespace
}  // namespace tovra
