/*
 * Checks which leftover temporaries are cleared and which files must stay. Real leftovers are made
 * by forking a child that saves through a hanging write function and killing it; the parent then
 * back-dates them instead of waiting for them to grow old. A normal save clears those of its own
 * document, while remove_stale_temporaries_in clears a folder for all targets. The last test
 * checks the name rule alone, without touching the disk.
 */
#include "store/stale_temps.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "store/file_write.h"
#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_bytes;
using testing::TempFolder;

// The writer of a killed save: half its bytes reach the temporary file, then it waits to be killed.
ssize_t write_half_then_hang(int fd, const void* buf, std::size_t count) {
  // Half the buffer leaves the save unfinished whatever size it is handed, and the pause keeps it
  // from going on to replace the document.
  const ssize_t n = ::write(fd, buf, count / 2);
  if (n > 0) ::fsync(fd);
  ::pause();
  return n;
}

std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const std::string& name : names_in(folder)) {
    // An empty target name accepts temporaries of whatever document.
    if (is_own_temporary_name(name, "")) out.push_back(name);
  }
  return out;
}

// A save in a child process, killed once its temporary file holds some bytes.
void kill_during_save(const fs::path& folder, const std::string& doc) {
  // Counted before the fork because earlier rounds leave their temporaries behind: three rounds
  // start with 0, 1 and 2, and each must add one.
  const std::size_t had = temporaries_in(folder).size();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so it changes the child's memory only and the parent's saves still write
    // normally.
    set_file_write_fn_for_tests(&write_half_then_hang);
    (void)write_file_atomic(doc, std::string(1 << 20, 'n'));
    ::_exit(0);
  }
  // Waits for a new name for about 5 s at most (500 times 10 ms). If none appears, the count at
  // the end fails rather than the loop running on.
  for (int i = 0; i < 500 && temporaries_in(folder).size() == had; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that got as far as _exit was not killed by a signal and fails here.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(temporaries_in(folder).size(), had + 1) << "the killed save left no temporary";
}

void age(const fs::path& path, std::time_t seconds) {
  // The two entries are access and modification time. AT_SYMLINK_NOFOLLOW dates a link itself;
  // otherwise ageing the link below would age the document.
  const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(StaleTemporaries, KilledSavesLeaveFilesThatTheNextSaveRemoves) {
  TempFolder dir;
  const std::string doc = dir.write("notes.md", "# before\n");
  for (int i = 0; i < 3; ++i) kill_during_save(dir.path(), doc);
  EXPECT_EQ(read_bytes(doc), "# before\n");  // a killed save never touches the document
  for (const std::string& name : temporaries_in(dir.path())) age(dir.path() / name, 120);

  // What the next save must leave alone.
  const struct {
    const char* name;
    const char* file;
  } kept[] = {
      {"a save still writing (young)", ".notes.md.00000000000000aa.tmp"},
      {"another document's temporary", ".other.md.00000000000000bb.tmp"},
      {"upper-case digits are not ours", ".notes.md.00000000000000CC.tmp"},
      {"too few digits", ".notes.md.0000000000000dd.tmp"},
      {"no leading dot", "notes.md.00000000000000ee.tmp"},
      {"a user's own file", "notes.md.tmp"},
  };
  for (const auto& k : kept) {
    dir.write(k.file, "x");
    // The young case is recognised by its description, so the text here and in the table must stay
    // identical.
    if (std::string(k.name) != "a save still writing (young)") age(dir.path() / k.file, 120);
  }
  // This folder and the link after it have a matching name and a sufficient age, so only their
  // file type can save them.
  const fs::path folder_named_like_one = dir.path() / ".notes.md.00000000000000ff.tmp";
  fs::create_directory(folder_named_like_one);
  age(folder_named_like_one, 120);
  const fs::path link_named_like_one = dir.path() / ".notes.md.0000000000000100.tmp";
  fs::create_symlink(doc, link_named_like_one);
  age(link_named_like_one, 120);
  const std::string foreign = dir.write(".notes.md.0000000000000200.tmp", "x");
  // Only root can give a file away. In other runs it stays the test's own, and being old and well
  // named it is expected to be removed.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }
  age(foreign, 120);

  ASSERT_TRUE(write_file_atomic(doc, "# after\n"));
  EXPECT_EQ(read_bytes(doc), "# after\n");
  std::vector<std::string> expected = {"notes.md", folder_named_like_one.filename().string(),
                                       link_named_like_one.filename().string()};
  for (const auto& k : kept) expected.push_back(k.file);
  // Root owns every file it makes; the other user's file is only possible when the test is root.
  if (root) expected.push_back(fs::path(foreign).filename().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(StaleTemporaries, TheConfigurationFolderIsClearedOfEveryTargetsTemporaries) {
  TempFolder dir;
  // The ages 62 and 0 bracket the limit: the first must go, the second must stay. The last three
  // are old enough, so their names alone keep them: no leading dot and digits, no digits before
  // the ending, and text after .tmp.
  const struct {
    const char* file;
    std::time_t age;
    bool removed;
  } cases[] = {
      {".session.json.0123456789abcdef.tmp", 120, true},
      {".recent.json.fedcba9876543210.tmp", 62, true},
      {".session.json.0123456789abcde0.tmp", 0, false},  // a write in progress
      {"session.json", 120, false},
      {".session.json.bak.json", 120, false},
      {".session.json.0123456789abcdef.tmp.keep", 120, false},
  };
  for (const auto& c : cases) {
    dir.write(c.file, "{}");
    age(dir.path() / c.file, c.age);
  }
  remove_stale_temporaries_in(dir.path().string());
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(dir.path() / c.file), !c.removed) << c.file;
  }
}

TEST(StaleTemporaries, LongNamesAreMatchedByTheirKeptPart) {
  // The dot, 250 letters and the 21 characters of hex make 272, over the usual limit of 255 for a
  // file name. With 200 letters kept it is 222. When the target is unknown, 200 letters still pass
  // and 201 do not.
  const std::string name(250, 'a');
  const std::string hex = ".0123456789abcdef.tmp";
  EXPECT_TRUE(is_own_temporary_name("." + name.substr(0, 200) + hex, name));
  EXPECT_FALSE(is_own_temporary_name("." + name + hex, name));
  EXPECT_TRUE(is_own_temporary_name("." + name.substr(0, 200) + hex, ""));
  EXPECT_FALSE(is_own_temporary_name("." + name.substr(0, 201) + hex, ""));
  EXPECT_FALSE(is_own_temporary_name(hex, ""));  // no target name at all
}

}  // namespace
}  // namespace tovra
