/*
 * Checks copying, moving, creating, renaming and trashing against a real file system. One rule
 * runs through the tests: an existing entry is not replaced, so a copy or move takes a free name,
 * while a create or rename answers with an error. Copies and moves answer the target paths in the
 * order of their sources. Errors are compared with the path they must name, and source and
 * destination are then looked at to show what was left alone. Links count as entries of their own,
 * even when they point nowhere.
 */
#include "commands/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "commands/copy_names.h"
#include "fifo_guard.h"
#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;

// Goes between the name and its last extension: "a.md" becomes "a - コピー.md", and after that "a -
// コピー (2).md".
const std::string kCopy = " - コピー";

// Uses lstat, so a link gives its own time and not that of its target. The seconds are widened
// before multiplying; 1,300,000,000 of them make 1.3e18 ns, which still fits into 64 bits.
std::int64_t mtime_ns(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void set_mtime(const std::string& path, std::time_t seconds) {
  // The modification time gets an odd nanosecond part, so a copy that keeps only seconds or
  // microseconds is noticed.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(CopyNames, PastesAndDuplicatesTakeTheFirstFreeVariant) {
  TempFolder dir;
  dir.write("a.md", "A");
  dir.write("README", "R");
  dir.write(".env", "E");
  fs::create_directory(dir.path() / "data");
  fs::create_directory(dir.path() / "v1.2");
  const std::string d = dir.path().string();

  // The source already lies in the destination folder, so its own name is taken and the copy needs
  // another.
  auto first = copy_into({dir.file("a.md")}, d, false);
  auto second = copy_into({dir.file("a.md")}, d, false);
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)[0], dir.file("a" + kCopy + ".md"));
  EXPECT_EQ((*second)[0], dir.file("a" + kCopy + " (2).md"));
  EXPECT_EQ(read_bytes((*second)[0]), "A");

  // The split is at the last dot, for folders too, which turns "v1.2" into "v1 - コピー.2". ".env"
  // counts as a name without an extension, so the addition goes to its end.
  const std::map<std::string, std::string> duplicates = {
      {"README", "README" + kCopy}, {".env", ".env" + kCopy}, {"data", "data" + kCopy}, {"v1.2", "v1" + kCopy + ".2"},
      // A duplicate always gets a copy name, even though "a.md" is not free and the plain name is.
      {"a.md", "a" + kCopy + " (3).md"}};
  for (const auto& [name, expected] : duplicates) {
    auto made = duplicate_path(dir.file(name));
    ASSERT_TRUE(made) << name << ": " << made.error();
    EXPECT_EQ(*made, dir.file(expected)) << name;
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / ("data" + kCopy)));
}

TEST(CopyNames, ADanglingLinkIsTakenAndAfter9999ComesTheProcessId) {
  TempFolder dir;
  dir.write("b.txt", "B");
  fs::create_symlink(dir.file("nowhere"), dir.file("b" + kCopy + ".txt"));
  // Following the link would say that nothing exists there; the name is taken all the same,
  // because the link itself has it.
  EXPECT_FALSE(name_is_free(dir.file("b" + kCopy + ".txt")));
  auto next = unique_copy_target(dir.path().string(), "b.txt");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, dir.file("b" + kCopy + " (2).txt"));

  // (Were the process id itself at most 9999, its numbered name is left free, which it then takes.)
  for (int n = 2; n <= 9999; ++n) {
    // Takes all numbers from 2 to 9999, so the search runs out. With process id 12345 the name
    // left to try is "b - コピー (12345).txt".
    if (n != ::getpid()) std::ofstream(dir.file("b" + kCopy + " (" + std::to_string(n) + ").txt"));
  }
  const std::string pid_name = dir.file("b" + kCopy + " (" + std::to_string(::getpid()) + ").txt");
  auto last = duplicate_path(dir.file("b.txt"));
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(*last, pid_name);
  // With the process-id name taken too, nothing is overwritten.
  auto none = duplicate_path(dir.file("b.txt"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "同じ名前が既に存在します: " + pid_name);
  EXPECT_EQ(read_bytes(pid_name), "B");
}

TEST(CopyInto, KeepsTimesAndPermissionsAndCopiesLinksAsLinks) {
  TempFolder dir;
  const std::string src = dir.write("src/notes/a.md", "# A\n");
  dir.write("src/notes/deep/b.md", "B");
  fs::create_symlink("a.md", dir.file("src/notes/link.md"));
  fs::create_symlink(dir.file("gone"), dir.file("src/notes/dangling"));
  ::chmod(src.c_str(), 0640);
  set_mtime(src, 1'000'000'000);
  set_mtime(dir.file("src/notes/link.md"), 1'100'000'000);
  // Set after the folder has been filled, since adding entries to it changes its time.
  set_mtime(dir.file("src/notes"), 1'200'000'000);
  fs::create_directory(dir.path() / "dest");

  // The second source is a link that also lies inside the first; the answer has one path for each
  // source, in this order.
  auto r = copy_into({dir.file("src/notes"), dir.file("src/notes/link.md")}, dir.file("dest"), false);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0], dir.file("dest/notes"));
  EXPECT_EQ((*r)[1], dir.file("dest/link.md"));
  EXPECT_EQ(read_bytes(dir.file("dest/notes/a.md")), "# A\n");
  EXPECT_EQ(read_bytes(dir.file("dest/notes/deep/b.md")), "B");
  EXPECT_EQ(testing::mode_bits(dir.file("dest/notes/a.md")), 0640u);
  EXPECT_EQ(mtime_ns(dir.file("dest/notes/a.md")), mtime_ns(src));
  // Holds only if the copy sets a folder's time after writing its contents, as each new entry
  // would change it again.
  EXPECT_EQ(mtime_ns(dir.file("dest/notes")), mtime_ns(dir.file("src/notes")));
  EXPECT_TRUE(fs::is_symlink(dir.file("dest/notes/link.md")));
  // The link's text is taken over as it stands and not rewritten to an absolute path.
  EXPECT_EQ(fs::read_symlink(dir.file("dest/notes/link.md")), "a.md");
  EXPECT_EQ(mtime_ns(dir.file("dest/notes/link.md")), mtime_ns(dir.file("src/notes/link.md")));
  EXPECT_TRUE(fs::is_symlink(dir.file("dest/notes/dangling")));
  // A link alone is copied as a link too (here a relative one that now points nowhere).
  EXPECT_TRUE(fs::is_symlink(dir.file("dest/link.md")));
}

TEST(CopyInto, AFolderNeverGoesIntoItselfNotEvenThroughALink) {
  TempFolder dir;
  dir.write("top/sub/x.md", "X");
  // By its name "via" lies outside "top", so comparing the paths as text would miss that it leads
  // into "top/sub".
  fs::create_directory_symlink(dir.file("top/sub"), dir.file("via"));
  // Copies and moves share this text, and it names the source, not the destination.
  const std::string refusal = "フォルダを自分自身またはその中へは移動できません: " + dir.file("top");
  for (const std::string& dest : {dir.file("top"), dir.file("top/sub"), dir.file("via")}) {
    for (bool move : {false, true}) {
      auto r = copy_into({dir.file("top")}, dest, move);
      ASSERT_FALSE(r) << dest;
      EXPECT_EQ(r.error(), refusal) << dest;
    }
  }
  // A refusal has to come before anything is made; a copy begun too early would show here as an
  // extra entry.
  EXPECT_EQ(testing::names_in(dir.file("top")), std::vector<std::string>{"sub"});
  EXPECT_EQ(testing::names_in(dir.file("top/sub")), std::vector<std::string>{"x.md"});
}

TEST(CopyInto, MovesRenameWithoutReplacingAndStayInPlaceInTheirOwnFolder) {
  TempFolder dir;
  const std::string a = dir.write("a.md", "new");
  dir.write("dest/a.md", "old");
  const std::string b = dir.write("dest/b.md", "b");

  // A move into the folder the item is already in succeeds with the path unchanged, where a copy
  // would get a new name.
  auto same = copy_into({b}, dir.file("dest"), true);
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)[0], b);
  EXPECT_EQ(read_bytes(b), "b");

  auto moved = copy_into({a}, dir.file("dest"), true);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ((*moved)[0], dir.file("dest/a" + kCopy + ".md"));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(read_bytes(dir.file("dest/a.md")), "old");
  EXPECT_EQ(read_bytes((*moved)[0]), "new");
}

TEST(CopyInto, AMoveToAnotherFileSystemCopiesThenDeletesTheSource) {
  TempFolder dir;
  struct stat here {}, there {};
  ::stat(dir.path().c_str(), &here);
  // A plain rename cannot cross from one device to another, which forces the path tested here. On
  // a single device the move would be a rename and prove nothing, so the test is skipped.
  if (::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no writable /dev/shm on another device than " << dir.path();
  }
  // The process id keeps test runs going on at the same time apart.
  const fs::path other = fs::path("/dev/shm") / ("tovra-move-" + std::to_string(::getpid()));
  fs::create_directory(other);
  // Removes the folder even when a failing ASSERT leaves the test early; it lies outside the
  // TempFolder.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{other};
  const std::string file = dir.write("folder/in.md", "inside");
  fs::create_symlink("in.md", dir.file("folder/ln"));
  set_mtime(file, 1'300'000'000);
  const auto when = mtime_ns(file);

  auto r = copy_into({dir.file("folder")}, other.string(), true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0], (other / "folder").string());
  EXPECT_FALSE(fs::exists(dir.file("folder")));
  EXPECT_EQ(read_bytes((other / "folder/in.md").string()), "inside");
  // A rename would keep the time by itself; here the copy has to set it.
  EXPECT_EQ(mtime_ns((other / "folder/in.md").string()), when);
  EXPECT_TRUE(fs::is_symlink(other / "folder/ln"));
}

TEST(CopyInto, RefusalsNameTheirPath) {
  TempFolder dir;
  dir.write("x/y.md", "y");
  const std::string d = dir.path().string();
  const std::string fifo = dir.file("pipe");
  ASSERT_TRUE(testing::make_fifo(fifo));
  // The first three sources end in "..", "." or a slash, so they give no name for the target and
  // are refused even though the folder exists. A destination that is a file is reported like a
  // missing folder.
  const struct {
    std::vector<std::string> sources;
    std::string dest;
    std::string error;
  } cases[] = {
      {{dir.file("x/..")}, d, "不正なパスです: " + dir.file("x/..")},
      {{dir.file("x/.")}, d, "不正なパスです: " + dir.file("x/.")},
      {{dir.file("x/")}, d, "不正なパスです: " + dir.file("x/")},
      {{dir.file("missing.md")}, d, "元のパスが存在しません: " + dir.file("missing.md")},
      // A name that is not UTF-8 reaches the page with U+FFFD, which names no file.
      {{dir.file("a\xEF\xBF\xBD.md")}, d, "元のパスが存在しません: " + dir.file("a\xEF\xBF\xBD.md")},
      {{dir.file("x/y.md")}, dir.file("x/y.md"), "コピー先フォルダがありません: " + dir.file("x/y.md")},
      {{fifo}, dir.file("x"), fifo + ": 名前付きパイプ・デバイス・ソケットは扱えません"},
  };
  for (const auto& c : cases) {
    // Reading a pipe without a writer would wait, so the kind of entry must be found out before it
    // is opened.
    auto r = testing::without_blocking(fifo, [&] { return copy_into(c.sources, c.dest, false); });
    ASSERT_TRUE(r.has_value()) << "blocked on " << c.sources[0];
    ASSERT_FALSE(*r) << c.sources[0];
    EXPECT_EQ(r->error(), c.error);
  }
  EXPECT_EQ(testing::names_in(dir.file("x")), std::vector<std::string>{"y.md"});
  // rename_path gets the bad path once as source and once as target, since both are checked and
  // the message names the bad one.
  for (const std::string& bad : std::vector<std::string>{dir.file("x/.."), dir.file("x/."), ""}) {
    EXPECT_EQ(duplicate_path(bad).error(), "不正なパスです: " + bad);
    EXPECT_EQ(create_folder(bad).error(), "不正なパスです: " + bad);
    EXPECT_EQ(create_markdown(bad).error(), "不正なパスです: " + bad);
    EXPECT_EQ(rename_path(bad, dir.file("z")).error(), "不正なパスです: " + bad);
    EXPECT_EQ(rename_path(dir.file("x/y.md"), bad).error(), "不正なパスです: " + bad);
  }
  EXPECT_EQ(duplicate_path(dir.file("nope")).error(), "パスが存在しません: " + dir.file("nope"));
}

// A folder copy that stops inside names the entry it stopped at, and where the part already
// copied is; the source is untouched.
TEST(CopyInto, AFolderCopyThatStopsInsideNamesTheEntryAndWhatIsLeft) {
  TempFolder dir;
  dir.write("src/a.md", "a");
  dir.write("src/deep/b.md", "b");
  // Placed one level down, so the copy has already made folders by the time it meets the pipe.
  const std::string fifo = dir.file("src/deep/pipe");
  ASSERT_TRUE(testing::make_fifo(fifo));
  fs::create_directory(dir.file("dest"));
  auto r = testing::without_blocking(fifo, [&] { return copy_into({dir.file("src")}, dir.file("dest"), false); });
  ASSERT_TRUE(r.has_value()) << "blocked on the pipe";
  ASSERT_FALSE(*r);
  // The second line of the message points at the partial copy, which is left for the user and not
  // removed.
  EXPECT_EQ(r->error(), fifo + ": 名前付きパイプ・デバイス・ソケットは扱えません\n途中までのコピーが残っています: " + dir.file("dest/src"));
  EXPECT_TRUE(fs::is_directory(dir.file("dest/src")));
  EXPECT_FALSE(fs::exists(dir.file("dest/src/deep/pipe")));
  EXPECT_EQ(testing::names_in(dir.file("src/deep")), (std::vector<std::string>{"b.md", "pipe"}));
}

TEST(CreateAndRename, NeverReplaceAnything) {
  TempFolder dir;
  const std::string note = dir.write("Note.md", "note");
  const std::string other = dir.write("other.md", "other");
  fs::create_symlink(dir.file("target-missing"), dir.file("dangling"));
  // A second name for the same file. The rename system call does nothing and reports success for
  // two such names, so this case needs a refusal of its own.
  ASSERT_EQ(::link(note.c_str(), dir.file("hard.md").c_str()), 0);
  const std::string taken = "同じ名前が既に存在します: ";

  ASSERT_TRUE(create_markdown(dir.file("new.md")));
  EXPECT_EQ(read_bytes(dir.file("new.md")), "# 見出し\n");
  // "# " is 2 bytes, the three characters are 3 bytes each and the line break is 1: 2 + 9 + 1 =
  // 12. A byte-order mark or CR LF would change the sum.
  EXPECT_EQ(read_bytes(dir.file("new.md")).size(), 12u);
  ASSERT_TRUE(create_folder(dir.file("sub")));
  for (const std::string& existing : {other, dir.file("dangling"), dir.file("sub")}) {
    EXPECT_EQ(create_markdown(existing).error(), taken + existing);
    EXPECT_EQ(create_folder(existing).error(), taken + existing);
  }
  EXPECT_FALSE(fs::exists(dir.file("target-missing"))) << "nothing may be created through a dangling link";
  EXPECT_EQ(read_bytes(other), "other");

  for (const std::string& onto : {other, dir.file("dangling"), dir.file("hard.md")}) {
    EXPECT_EQ(rename_path(note, onto).error(), taken + onto) << onto;
  }
  EXPECT_EQ(read_bytes(note), "note");
  EXPECT_EQ(rename_path(dir.file("gone.md"), dir.file("x.md")).error(), "元のパスが存在しません: " + dir.file("gone.md"));
  // A name holding a folder moves the item there.
  ASSERT_TRUE(rename_path(note, dir.file("sub/note.md")));
  EXPECT_EQ(read_bytes(dir.file("sub/note.md")), "note");
  const auto across = rename_path(dir.file("sub/note.md"), dir.file("missing/note.md"));
  ASSERT_FALSE(across);
  // An error of the rename itself names both paths; the system's reason behind them is left open.
  EXPECT_EQ(across.error().rfind(dir.file("sub/note.md") + " -> " + dir.file("missing/note.md") + ": ", 0), 0u);
}

TEST(PathSameOrInside, ComparesWholeComponentsAfterResolvingLinks) {
  TempFolder dir;
  fs::create_directories(dir.path() / "a/b");
  fs::create_directory(dir.path() / "ab");
  fs::create_directory_symlink(dir.file("a/b"), dir.file("l"));
  // "ab" begins with the text "a" but is another folder, so whole components must match. The
  // relation has a direction: "a" is not inside "a/b". A slash at the end makes no difference, and
  // paths that do not exist are still compared by their components.
  const struct {
    std::string a, b;
    bool inside;
  } cases[] = {
      {dir.file("a"), dir.file("a"), true},        {dir.file("a/b"), dir.file("a"), true},
      {dir.file("ab"), dir.file("a"), false},      {dir.file("a"), dir.file("a/b"), false},
      {dir.file("l"), dir.file("a"), true},        {dir.file("a/"), dir.file("a"), true},
      {"/no/such/x/y", "/no/such/x", true},        {"/no/such/xy", "/no/such/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_same_or_inside(c.a, c.b), c.inside) << c.a << " in " << c.b;
}

// Refuses each request and keeps the paths it was asked for, so a test can tell what reached the
// trash.
class FakeTrash : public platform::Trash {
 public:
  Status move_to_trash(const std::string& path) override {
    asked.push_back(path);
    return fail("Unable to find or create trash directory");
  }
  std::vector<std::string> asked;
};

TEST(TrashPath, AFailingTrashDeletesNothing) {
  TempFolder dir;
  const std::string file = dir.write("keep.md", "k");
  FakeTrash trash;
  EXPECT_EQ(trash_path(trash, file).error(), "ごみ箱へ移動できませんでした: Unable to find or create trash directory");
  // A failed move to the trash must not fall back to deleting the file.
  EXPECT_EQ(read_bytes(file), "k");
  EXPECT_EQ(trash_path(trash, dir.file("sub/..")).error(), "不正なパスです: " + dir.file("sub/.."));
  EXPECT_EQ(trash_path(trash, dir.file("none")).error(), "パスが存在しません: " + dir.file("none"));
  // Only the first path is listed: the malformed and the missing one were refused before the trash
  // was asked.
  EXPECT_EQ(trash.asked, std::vector<std::string>{file});
}

}  // namespace
}  // namespace tovra
