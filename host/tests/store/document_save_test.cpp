// Saving documents that the whole-file write cannot replace: a writable file in a folder the user
// cannot write, another user's file in a sticky folder, a file with several hard links. The saves
// run as an ordinary user when the tests run as root, since root is never refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "commands/documents.h"
#include "store/document_save.h"
#include "store/file_write.h"
#include "store/os_error.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_bytes;
using testing::TempFolder;
using testing::Unprivileged;

const uid_t kSaver = ::geteuid() == 0 ? Unprivileged::kNobody : ::geteuid();

class InPlaceSave : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(backups_);
    own(backups_.string(), kSaver, 0700);
    set_save_backup_dir_for_tests(backups_);
  }
  void TearDown() override {
    set_save_backup_dir_for_tests(std::nullopt);
    set_file_write_fn_for_tests(nullptr);
  }
  static void own(const std::string& path, uid_t uid, mode_t mode) {
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(path.c_str(), uid, uid), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  // A document of this user's with the given mode, in a folder this user may not write.
  std::string doc_in_locked_folder(const std::string& content, mode_t mode) {
    const fs::path folder = dir.path() / "locked";
    fs::create_directories(folder);
    const std::string doc = (folder / "doc.md").string();
    TempFolder::overwrite(doc, content);
    own(doc, kSaver, mode);
    own(folder.string(), kSaver, 0555);
    return doc;
  }
  Status save_as_user(const std::string& doc, const std::string& content) {
    Unprivileged as_user;
    EXPECT_TRUE(as_user.ok());
    return save_md(doc, content);
  }

  TempFolder dir;
  fs::path backups_ = dir.path() / "backups";
};

TEST_F(InPlaceSave, DocumentsTheFolderWillNotLetBeReplacedAreSavedInPlace) {
  struct Case {
    const char* name;
    mode_t folder_mode;
    bool file_of_another_user;  // sticky folders refuse renames over other users' files
    bool hard_link;
  } cases[] = {
      {"read-only folder", 0555, false, false},
      {"sticky folder, another user's writable file", 01777, true, false},
      {"a second hard link", 0755, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file_of_another_user && ::geteuid() != 0) continue;  // needs a file this user does not own
    const fs::path folder = dir.path() / c.name;
    fs::create_directories(folder);
    const std::string doc = (folder / "doc.md").string();
    TempFolder::overwrite(doc, "line one\r\nline two\r\n");
    own(doc, c.file_of_another_user ? 0 : kSaver, 0666);
    if (c.hard_link) fs::create_hard_link(doc, folder / "other name.md");
    own(folder.string(), c.file_of_another_user ? 0 : kSaver, c.folder_mode);
    const auto names_before = names_in(folder);

    Status saved = save_as_user(doc, "line one\r\nline 2\r\n");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_bytes(doc), "line one\r\nline 2\r\n");
    if (c.hard_link) {
      EXPECT_EQ(read_bytes((folder / "other name.md").string()), "line one\r\nline 2\r\n");
    }
    EXPECT_EQ(names_in(folder), names_before);  // no temporary left, no name gained or lost
    EXPECT_TRUE(names_in(backups_).empty());    // the backup goes after a good write
    ::chmod(folder.string().c_str(), 0755);
  }
}

ssize_t fail_second_write(int fd, const void* buf, std::size_t count) {
  static int calls = 0;
  // The backup is written first, the new content second, the restore third.
  if (++calls % 3 == 2) {
    (void)!::write(fd, buf, std::min<std::size_t>(count, 3));
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buf, count);
}

TEST_F(InPlaceSave, AFailedWritePutsTheOldBytesBack) {
  const std::string doc = doc_in_locked_folder("original text\n", 0644);
  set_file_write_fn_for_tests(&fail_second_write);
  Status saved = save_as_user(doc, "a much longer replacement text\n");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), doc + ": " + os_error_text(ENOSPC));
  EXPECT_EQ(read_bytes(doc), "original text\n");
  EXPECT_TRUE(names_in(backups_).empty());
  ::chmod(fs::path(doc).parent_path().c_str(), 0755);
}

TEST_F(InPlaceSave, AFileTheUserMayNotWriteStaysRefused) {
  const std::string doc = doc_in_locked_folder("kept\n", 0444);
  Status saved = save_as_user(doc, "changed\n");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), doc + ": " + os_error_text(EACCES));
  EXPECT_EQ(read_bytes(doc), "kept\n");
  EXPECT_TRUE(names_in(backups_).empty());
  ::chmod(fs::path(doc).parent_path().c_str(), 0755);
}

}  // namespace
}  // namespace tovra
