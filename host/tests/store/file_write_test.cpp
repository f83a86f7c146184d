/*
 * Runs write_file_atomic and write_file_locked on real files in a fresh TempFolder, then compares
 * bytes, mode bits, error text and the folder's listing, where a leftover temporary would show up
 * as an extra name. Failures in the middle of a write come from fake write functions installed
 * through set_file_write_fn_for_tests; that setting outlives a single call, so it has to be
 * cleared before other tests save. Refusals come from real pipes, folders and permission bits. The
 * last tests cover FILE_WRITE_LOCK, which write_file_locked must wait for and must release after
 * success and failure alike.
 */
#include "store/file_write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "fifo_guard.h"
#include "store/os_error.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;

// before is put on disk only when existing is true; otherwise the save has to create the file.
struct ContentCase {
  const char* name;
  bool existing;
  std::string before;
  std::string after;
};

TEST(WriteFileAtomic, LeavesExactlyTheNewContent) {
  // The explicit length 6 counts a, NUL, b, CR, LF and c; built from the bare literal, the string
  // would end at the NUL and hold just "a". The large case is 3 << 20 = 3145728 bytes.
  const ContentCase cases[] = {
      {"creates a new file", false, "", "# new\n"},
      {"cuts a longer file to the new length", true, "0123456789\n", "ab"},
      {"writes an empty file", true, "old", ""},
      {"keeps NUL bytes and CR LF", true, "x", std::string("a\0b\r\nc", 6)},
      {"writes a large file whole", true, "x", std::string(3 << 20, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.file("doc.md");
    if (c.existing) dir.write("doc.md", c.before);
    ASSERT_TRUE(write_file_atomic(path, c.after));
    EXPECT_EQ(read_bytes(path), c.after);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.md"});
  }
}

TEST(WriteFileAtomic, KeepsTheModeBits) {
  for (mode_t mode : {0600, 0640, 0644, 0755, 0664}) {
    SCOPED_TRACE(mode);
    TempFolder dir;
    const std::string path = dir.write("run.sh", "old");
    // The mode is set after the file exists because the umask can take bits away at creation,
    // while a later change of permissions is not masked. So 0664 really is in place before the
    // save.
    fs::permissions(path, static_cast<fs::perms>(mode));
    ASSERT_TRUE(write_file_atomic(path, "new"));
    EXPECT_EQ(testing::mode_bits(path), mode);
    EXPECT_EQ(read_bytes(path), "new");
  }
}

TEST(WriteFileAtomic, WritesThroughSymlinks) {
  struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name -> what it points at
    std::string target;                                       // the file that must receive the bytes
    // When false the link dangles, and the save must create the file at the far end instead of
    // replacing the link.
    bool target_exists;
  };
  // A relative link is resolved from the folder that holds it, not from the working folder. In the
  // chain, doc.md leads to hop.md and that to sub/real.md, so following one link is not enough.
  const LinkCase cases[] = {
      {"relative link into a subfolder", {{"doc.md", "sub/real.md"}}, "sub/real.md", true},
      {"chain of two links", {{"doc.md", "hop.md"}, {"hop.md", "sub/real.md"}}, "sub/real.md", true},
      {"link to a file not there yet", {{"doc.md", "sub/new.md"}}, "sub/new.md", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    fs::create_directory(dir.path() / "sub");
    if (c.target_exists) dir.write(c.target, "old target");
    for (const auto& [link, to] : c.links) fs::create_symlink(to, dir.path() / link);

    ASSERT_TRUE(write_file_atomic(dir.file("doc.md"), "through"));
    EXPECT_EQ(read_bytes(dir.file(c.target)), "through");
    // A rename onto doc.md itself would put a regular file where the link was, so each link must
    // survive with its text unchanged.
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir.path() / link)) << link;
      EXPECT_EQ(fs::read_symlink(dir.path() / link), to);
    }
    EXPECT_EQ(testing::names_in(dir.path() / "sub"), std::vector<std::string>{fs::path(c.target).filename()});
  }

  // An absolute link contains this folder's random path, so its text is only known once the folder
  // exists.
  TempFolder dir;
  const std::string outside = dir.write("elsewhere/real.md", "old");
  fs::create_symlink(outside, dir.path() / "abs.md");
  ASSERT_TRUE(write_file_atomic(dir.file("abs.md"), "absolute"));
  EXPECT_EQ(read_bytes(outside), "absolute");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "abs.md"));
}

TEST(WriteFileAtomic, RefusesWhatIsNotARegularFile) {
  TempFolder dir;
  const std::string fifo = dir.file("pipe.md");
  ASSERT_TRUE(testing::make_fifo(fifo));
  fs::create_directory(dir.path() / "folder.md");
  fs::create_symlink("folder.md", dir.path() / "to-folder.md");

  // Each message starts with the path as the caller gave it: the link's own name rather than its
  // target's, and with the trailing slash kept. 21 is EISDIR on Linux.
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {fifo, fifo + ": not a regular file"},
      {dir.file("folder.md"), dir.file("folder.md") + ": Is a directory (os error 21)"},
      {dir.file("to-folder.md"), dir.file("to-folder.md") + ": Is a directory (os error 21)"},
      {"/dev/null", "/dev/null: not a regular file"},
      {dir.file("folder.md") + "/", dir.file("folder.md") + "/: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Two layers come back: the outer optional is empty if the call blocked, the inner value is
    // the save's own Status. The pipe is passed for each case because the guard opens it to
    // release a stuck call.
    auto answer = testing::without_blocking(fifo, [&] { return write_file_atomic(c.path, "bytes"); });
    ASSERT_TRUE(answer) << "the write blocked";
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), c.expected);
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"folder.md", "pipe.md", "to-folder.md"}));
}

TEST(WriteFileAtomic, MissingFolderNamesThePathAsGiven) {
  TempFolder dir;
  // The detour through ".." makes the given text differ from its normalised form, so a message
  // built from a cleaned-up path would not match.
  const std::string path = dir.file("no-such-folder/../no-such-folder/a.md");
  Status s = write_file_atomic(path, "x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), path + ": " + os_error_text(ENOENT));
}

// Writes a few bytes of the first chunk, then fails as a full disk would.
std::atomic<int> g_fake_calls{0};
// g_fake_calls must be 0 when a save starts. The first call then passes at most 3 bytes on and
// reports a short count; a later call fails with ENOSPC. The error is therefore reached only if
// the caller carries on with the rest after a short write.
ssize_t write_then_fail(int fd, const void* buf, std::size_t count) {
  if (g_fake_calls++ == 0) return ::write(fd, buf, std::min<std::size_t>(count, 3));
  errno = ENOSPC;
  return -1;
}
ssize_t fail_at_once(int, const void*, std::size_t) {
  ++g_fake_calls;
  errno = EIO;
  return -1;
}

// TearDown also runs when an ASSERT leaves the test early, so a fake cannot stay installed for the
// tests that follow.
class InjectedWriteFailure : public ::testing::Test {
 protected:
  void TearDown() override { set_file_write_fn_for_tests(nullptr); }
};

TEST_F(InjectedWriteFailure, KeepsTheOriginalByteForByte) {
  const struct {
    const char* name;
    FileWriteFn fn;
    int err;
  } cases[] = {{"fails after part of the bytes", &write_then_fail, ENOSPC}, {"fails at the first byte", &fail_at_once, EIO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string original = std::string("original \xE6\x97\xA5\xE6\x9C\xAC\r\n", 15) + std::string(5000, 'o');
    const std::string path = dir.write("doc.md", original);
    fs::permissions(path, static_cast<fs::perms>(0640));
    // Both fakes share this counter. Without the reset, the check that the fake was called would
    // pass in the second case on the calls of the first.
    g_fake_calls = 0;
    set_file_write_fn_for_tests(c.fn);
    Status s = write_file_atomic(path, std::string(100000, 'n'));
    set_file_write_fn_for_tests(nullptr);

    EXPECT_GT(g_fake_calls.load(), 0) << "the write did not go through the seam";
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), path + ": " + os_error_text(c.err));
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(testing::mode_bits(path), 0640u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.md"}) << "the temporary file was left behind";
  }
}

TEST(WriteFileAtomic, RefusedWritesKeepTheOriginal) {
  struct RefusalCase {
    const char* name;
    mode_t folder_mode;
    mode_t file_mode;
  };
  // Each case blocks one thing only. With 0555 and 0666 the file is writable but no temporary can
  // be made beside it; with 0777 and 0444 the folder would allow a replacement, so the file's own
  // mode must be what refuses it. Owner and others get the same write rights, so the cases hold
  // both for an ordinary owner and for the user Unprivileged switches to.
  const RefusalCase cases[] = {
      {"folder without write permission", 0555, 0666},
      {"read-only file in a writable folder", 0777, 0444},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.write("doc.md", "keep me\n");
    fs::permissions(path, static_cast<fs::perms>(c.file_mode));
    fs::permissions(dir.path(), static_cast<fs::perms>(c.folder_mode));
    Status s = done();
    {
      // This block ends before the folder's mode is restored, so a root run has its rights back by
      // then. A skip leaves the test from here, and TempFolder's destructor then makes the folder
      // writable again.
      testing::Unprivileged as_user;
      if (!as_user.ok()) GTEST_SKIP() << "cannot drop root rights for a permission test";
      s = write_file_atomic(path, "replaced");
    }
    fs::permissions(dir.path(), fs::perms::owner_all);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), path + ": " + os_error_text(EACCES));
    EXPECT_EQ(read_bytes(path), "keep me\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.md"});
  }
}

TEST(WriteFileLocked, WaitsWhileTheLockIsHeld) {
  TempFolder dir;
  const std::string path = dir.write("doc.md", "before");
  std::thread writer;
  {
    std::lock_guard<std::mutex> hold(FILE_WRITE_LOCK);
    writer = std::thread([&] { EXPECT_TRUE(write_file_locked(path, "after")); });
    // The pause gives the writer time to reach the lock. On a slow machine it may not get there,
    // which makes the check weaker but cannot make a correct save fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(read_bytes(path), "before") << "wrote without the lock";
  }
  // Joining inside the block above would deadlock: the writer needs the lock that hold keeps until
  // the block ends.
  writer.join();
  EXPECT_EQ(read_bytes(path), "after");
}

TEST(WriteFileLocked, AFailedWriteLeavesTheLockUsable) {
  TempFolder dir;
  EXPECT_FALSE(write_file_locked(dir.file("missing/a.md"), "x"));
  // This save would hang if the failed one had kept the lock; try_lock then shows that the
  // successful one gave it back too.
  EXPECT_TRUE(write_file_locked(dir.file("a.md"), "x"));
  EXPECT_TRUE(FILE_WRITE_LOCK.try_lock());
  FILE_WRITE_LOCK.unlock();
}

}  // namespace
}  // namespace tovra
